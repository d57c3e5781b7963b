// The shell's parse tree and the state its parser, executor and entry
// points share. A command line is parsed into a list of pipes (one command
// each) that is run before the next line is read.
#pragma once

#include "intrusive_list.h"
#include "types.h"

namespace vexmoor {

// Parse flags.
constexpr int PARSE_ONCE = 1;   // return after the first command line has run
constexpr int PARSE_SYNTAX = 2; // ";", "&&", "||", "$" and reserved words count
constexpr int PARSE_AGAIN = 4;  // a command rebuilt after variable substitution

// What an input source returns at its end.
constexpr int END_OF_INPUT = -1;

// How the next pipe depends on this one.
enum pipe_style {
	PIPE_SEQ = 1,
	PIPE_AND = 2,
	PIPE_OR = 3,
	PIPE_BG = 4,
};

// The reserved word in force when a pipe ended. RES_XXXX never ends a pipe:
// the executor uses it for "nothing is being skipped".
enum reserved_style {
	RES_NONE = 0,
	RES_IF = 1,
	RES_THEN = 2,
	RES_ELIF = 3,
	RES_ELSE = 4,
	RES_FI = 5,
	RES_FOR = 6,
	RES_WHILE = 7,
	RES_UNTIL = 8,
	RES_DO = 9,
	RES_DONE = 10,
	RES_XXXX = 11,
	RES_IN = 12,
	RES_SNTX = 13,
};

// Encloses a variable reference inside a word (0x03 name 0x03) until the
// command runs.
constexpr char SPECIAL_VAR_SYMBOL = 3;

// Compound commands one command line may nest, and levels of the shell
// (scripts, command lines run by commands, re-parsed commands, compound
// commands being run) that may be active at once. The board has 32 KiB of
// stack; a script running a script costs about 540 bytes of it, so 32
// levels stay near 17 KiB and leave room for the commands at the end.
constexpr int MAX_COMPOUND_NESTING = 16;
constexpr int MAX_SHELL_NESTING = 32;

struct pipe;

struct child_prog {
	char **argv; // words as parsed: quotes and variable markers still in them
	int argc;
	pipe *group; // body of a compound command
	int sp;      // variable references in the words
};

struct pipe {
	int num_progs; // 1 when it holds a command, else 0
	child_prog progs[1];
	pipe *next;
	pipe_style followup;
	reserved_style r_mode;
};

// One option found by the getopt builtin.
struct option {
	list_node list; // in p_context::options
	char opt;
	char *optarg;
};

struct p_context {
	// Parse state of the command line being read.
	child_prog *child;
	pipe *list_head_pipe; // first pipe of the list being built
	pipe *last_pipe;
	reserved_style w;
	int old_flag;      // reserved words allowed next
	p_context *stack;  // enclosing state while a compound command is read
	int depth;         // compound commands open
	int type;          // parse flags

	// The positional parameters ($0 is the script or command name) and
	// the getopt builtin's state of one script.
	char **global_argv;
	unsigned global_argc;
	int options_parsed;
	intrusive_list<&option::list> options;
	// A command re-parsed after substitution works on the parameters and
	// options of the script it is part of.
	p_context *owner;
};

// An input source: a string or the console.
struct in_str {
	const char *p;
	int __promptme; // cleared when the user abandons the input with Ctrl-C
	int promptmode; // 1: the next line starts a command, 2: continuation
	int (*get)(in_str *i);
	int (*peek)(in_str *i);
};

extern unsigned last_return_code;

// Parser (hush_parse.cpp).
void init_context_args(p_context *ctx, int argc, char **argv, p_context *owner);
void release_context(p_context *ctx);
int parse_stream_outer(p_context *ctx, in_str *inp, int flag);
int parse_string_outer(p_context *ctx, const char *s, int flag);
void free_pipe_list(pipe *head);
void syntax_err();
// A word, value or list of the script that the heap cannot hold: the command
// (or line) ends with status 1 instead of the panic of the never-failing
// allocators, and what it had built is freed.
void out_of_memory();

// Executor (hush_exec.cpp).
int run_list_real(p_context *ctx, pipe *pi);

// Substitution (hush_subst.cpp).
bool is_name_start(int c);
bool is_name_char(int c);
// Null when the result does not fit in the heap.
char *insert_var_value(char *inp);
void remove_quotes_in_str(char *s);
bool is_assignment(const char *s);
// -ENOMEM when the heap cannot hold the value (the variable keeps its old
// one); otherwise what setenv returns.
int set_local_var(const char *s);

// Levels of the shell active at once, against MAX_SHELL_NESTING.
class shell_level {
public:
	shell_level();
	~shell_level();
	shell_level(const shell_level &) = delete;
	shell_level &operator=(const shell_level &) = delete;
	// False when the level is one too many; the message is printed.
	bool entered() const { return ok; }

private:
	bool ok;
};

} // namespace vexmoor
