// The shell's parser: reads one command line at a time from an input
// source into a list of pipes, with compound commands as groups, and hands
// each finished line to the executor.

#include "glob.h"
#include "hush.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

#include <limits>

namespace vexmoor {

// The word being built.
struct o_string {
	char *data;
	int length;
	int maxlen;
	int quote;   // inside double quotes
	int nonnull; // a quote was seen: an empty word still counts
	int literal; // holds text of a positional parameter: never a reserved word
	int oom;     // a character was lost: the heap could not grow the word
};

constexpr int O_STRING_STEP = 100;

// Bits of a reserved word's flag: bit n allows the word of code n next.
constexpr int FLAG_END = 1 << 0;
constexpr int FLAG_START = 1 << 11;

struct reserved_combo {
	const char *literal;
	reserved_style code;
	int flag;
};

constexpr reserved_combo reserved_list[] = {
	{.literal = "if", .code = RES_IF, .flag = FLAG_START | 1 << RES_THEN},
	{.literal = "then", .code = RES_THEN, .flag = 1 << RES_ELIF | 1 << RES_ELSE | 1 << RES_FI},
	{.literal = "elif", .code = RES_ELIF, .flag = 1 << RES_THEN},
	{.literal = "else", .code = RES_ELSE, .flag = 1 << RES_FI},
	{.literal = "fi", .code = RES_FI, .flag = FLAG_END},
	{.literal = "for", .code = RES_FOR, .flag = FLAG_START | 1 << RES_IN},
	{.literal = "while", .code = RES_WHILE, .flag = FLAG_START | 1 << RES_DO},
	{.literal = "until", .code = RES_UNTIL, .flag = FLAG_START | 1 << RES_DO},
	{.literal = "in", .code = RES_IN, .flag = 1 << RES_DO},
	{.literal = "do", .code = RES_DO, .flag = 1 << RES_DONE},
	{.literal = "done", .code = RES_DONE, .flag = FLAG_END},
};

static_assert(reserved_list[0].flag == 0x804 && reserved_list[1].flag == 0x38 &&
	      reserved_list[5].flag == 0x1800 && reserved_list[6].flag == 0xa00);

// Character classes.
enum char_class {
	CHAR_ORDINARY = 0,
	CHAR_ORDINARY_IF_QUOTED = 1, // special unless inside double quotes
	CHAR_IFS = 2,                // separates words unless inside double quotes
	CHAR_SPECIAL = 3,            // always special
};

static char_class char_class_of(int ch, int type)
{
	// Re-parsed commands and parses without syntax take ";", "$", "&"
	// and "|" as ordinary characters.
	bool syntax = (type & (PARSE_SYNTAX | PARSE_AGAIN)) == PARSE_SYNTAX;

	switch (ch) {
	case '\\':
	case '\'':
	case '"':
		return CHAR_SPECIAL;
	case '$':
		return syntax ? CHAR_SPECIAL : CHAR_ORDINARY;
	case ';':
	case '&':
	case '|':
		return syntax ? CHAR_ORDINARY_IF_QUOTED : CHAR_ORDINARY;
	case '#':
		return CHAR_ORDINARY_IF_QUOTED;
	case ' ':
	case '\t':
	case '\n':
		return CHAR_IFS;
	default:
		return CHAR_ORDINARY;
	}
}

void syntax_err()
{
	printf("syntax error\n");
}

void out_of_memory()
{
	printf("sh: out of memory\n");
}

// Word buffer. A word that cannot grow stops growing and the parse goes on
// to the end of the word, which then fails (done_word): a command never
// runs with a word cut short.
static int b_addchr(o_string *o, int ch)
{
	if (o->length + 1 >= o->maxlen) {
		if (o->maxlen > std::numeric_limits<int>::max() - O_STRING_STEP) {
			o->oom = 1;
			return 1;
		}
		char *data = static_cast<char *>(realloc(o->data, o->maxlen + O_STRING_STEP));
		if (!data) {
			o->oom = 1;
			return 1;
		}
		o->data = data;
		o->maxlen += O_STRING_STEP;
	}
	o->data[o->length++] = static_cast<char>(ch);
	o->data[o->length] = 0;
	return 0;
}

static void b_reset(o_string *o)
{
	o->length = 0;
	o->nonnull = 0;
	o->literal = 0;
	o->oom = 0;
	if (o->data)
		o->data[0] = 0;
}

static void b_free(o_string *o)
{
	b_reset(o);
	free(o->data);
	o->data = nullptr;
	o->maxlen = 0;
}

static void b_adduint(o_string *o, unsigned n)
{
	char buf[12];
	snprintf(buf, sizeof(buf), "%u", n);
	for (const char *s = buf; *s; s++)
		b_addchr(o, *s);
}

// String sources: the terminator is the end of the input.
static int static_get(in_str *i)
{
	int ch = static_cast<unsigned char>(*i->p);
	if (!ch)
		return END_OF_INPUT;
	i->p++;
	return ch;
}

static int static_peek(in_str *i)
{
	int ch = static_cast<unsigned char>(*i->p);
	return ch ? ch : END_OF_INPUT;
}

static pipe *new_pipe()
{
	return static_cast<pipe *>(xzalloc(sizeof(pipe)));
}

// A fresh list with one empty pipe.
static void begin_list(p_context *ctx)
{
	ctx->list_head_pipe = ctx->last_pipe = new_pipe();
	ctx->child = &ctx->last_pipe->progs[0];
	ctx->w = RES_NONE;
	ctx->old_flag = 0;
}

void free_pipe_list(pipe *head)
{
	while (head) {
		pipe *next = head->next;
		child_prog *child = &head->progs[0];
		for (int i = 0; i < child->argc; i++)
			free(child->argv[i]);
		free(child->argv);
		// Groups nest at most MAX_COMPOUND_NESTING deep.
		free_pipe_list(child->group);
		free(head);
		head = next;
	}
}

void init_context_args(p_context *ctx, int argc, char **argv, p_context *owner)
{
	// All zero is a valid state of every field, the option list included.
	memset(static_cast<void *>(ctx), 0, sizeof(*ctx));
	ctx->global_argv = argv;
	ctx->global_argc = argc > 0 ? static_cast<unsigned>(argc) : 0;
	ctx->owner = owner;
}

void release_context(p_context *ctx)
{
	for (option &o : ctx->options) {
		ctx->options.remove(o);
		free(o.optarg);
		free(&o);
	}
}

// False when the heap cannot hold the word; the command stays as it was.
static bool add_word(child_prog *child, const char *word)
{
	char *copy = strdup(word);
	char **argv = copy ? static_cast<char **>(realloc(child->argv, (child->argc + 2) * sizeof(char *)))
			   : nullptr;
	if (!argv) {
		free(copy);
		return false;
	}
	child->argv = argv;
	child->argv[child->argc++] = copy;
	child->argv[child->argc] = nullptr;
	return true;
}

// A command counts when it has words or a group; a pipe holds one command.
static void done_command(p_context *ctx)
{
	child_prog *child = ctx->child;
	if (child->argc || child->group)
		ctx->last_pipe->num_progs = 1;
}

static void done_pipe(p_context *ctx, pipe_style type)
{
	done_command(ctx);
	ctx->last_pipe->followup = type;
	ctx->last_pipe->r_mode = ctx->w;
	pipe *next = new_pipe();
	ctx->last_pipe->next = next;
	ctx->last_pipe = next;
	ctx->child = &next->progs[0];
}

// The parse fields that a compound command saves and restores; the
// positional parameters and the option state stay as they are.
static void save_parse_state(p_context *to, const p_context *from)
{
	to->child = from->child;
	to->list_head_pipe = from->list_head_pipe;
	to->last_pipe = from->last_pipe;
	to->w = from->w;
	to->old_flag = from->old_flag;
	to->stack = from->stack;
	to->depth = from->depth;
}

static int reserved_word(const reserved_combo *r, p_context *ctx)
{
	if (r->flag & FLAG_START) {
		if (ctx->w == RES_FOR || ctx->w == RES_IN)
			goto syntax;
		if (ctx->depth >= MAX_COMPOUND_NESTING) {
			printf("sh: compound commands nested too deeply (more than %d levels)\n",
			       MAX_COMPOUND_NESTING);
			ctx->w = RES_SNTX;
			return 1;
		}
		p_context *saved = static_cast<p_context *>(xzalloc(sizeof(p_context)));
		save_parse_state(saved, ctx);
		ctx->stack = saved;
		ctx->depth++;
		begin_list(ctx);
	} else if (ctx->w == RES_NONE || !(ctx->old_flag & (1 << r->code))) {
		goto syntax;
	}

	ctx->w = r->code;
	ctx->old_flag = r->flag;

	if (r->flag & FLAG_END) {
		p_context *saved = ctx->stack;
		if (!saved)
			goto syntax;
		done_pipe(ctx, PIPE_SEQ);
		saved->child->group = ctx->list_head_pipe;
		save_parse_state(ctx, saved);
		free(saved);
	}
	return 0;

syntax:
	syntax_err();
	ctx->w = RES_SNTX;
	return 1;
}

static const reserved_combo *find_reserved(const char *word)
{
	for (const reserved_combo &r : reserved_list)
		if (!strcmp(word, r.literal))
			return &r;
	return nullptr;
}

static int done_word(o_string *dest, p_context *ctx)
{
	child_prog *child = ctx->child;

	if (dest->oom) {
		out_of_memory();
		b_reset(dest);
		return 1;
	}
	if (!dest->length && !dest->nonnull) {
		dest->literal = 0;
		return 0;
	}

	if (child->group) {
		syntax_err();
		b_reset(dest);
		return 1;
	}

	// Only the words as typed can be reserved: a quoted "if" or the text
	// of a parameter is an ordinary word.
	if (!child->argc && (ctx->type & PARSE_SYNTAX) && !dest->literal) {
		const reserved_combo *r = find_reserved(dest->data);
		if (r) {
			b_reset(dest);
			reserved_word(r, ctx);
			return ctx->w == RES_SNTX;
		}
	}

	if (ctx->w == RES_IN) {
		glob_t g = {};
		int ret = glob(dest->data, GLOB_NOCHECK, nullptr, &g);
		if (ret) {
			// A word the heap cannot expand is out of memory like any
			// other word.
			if (ret == GLOB_NOSPACE)
				out_of_memory();
			else
				printf("glob(3) error %d", ret);
			globfree(&g);
			b_reset(dest);
			return 1;
		}
		bool added = true;
		for (size_t i = 0; i < g.gl_pathc && added; i++)
			added = add_word(child, g.gl_pathv[i]);
		globfree(&g);
		if (!added) {
			out_of_memory();
			b_reset(dest);
			return 1;
		}
	} else if (!add_word(child, dest->data)) {
		out_of_memory();
		b_reset(dest);
		return 1;
	}
	b_reset(dest);

	// The word after "for" is the loop variable: it makes a pipe of its own.
	if (ctx->w == RES_FOR)
		done_pipe(ctx, PIPE_SEQ);
	return 0;
}

// Adds the text of a positional parameter as a value: its characters lose
// every meaning of shell syntax, and outside double quotes it is split at
// blanks. Quote characters and backslashes are escaped for the quote
// removal when the command runs.
static int add_value(o_string *dest, p_context *ctx, const char *value)
{
	dest->literal = 1;
	for (const char *s = value; *s; s++) {
		char c = *s;
		if (c == SPECIAL_VAR_SYMBOL)
			continue;
		if (!dest->quote && (c == ' ' || c == '\t' || c == '\n')) {
			if (done_word(dest, ctx))
				return 1;
			dest->literal = 1;
			continue;
		}
		if (c == '"' || c == '\'' || c == '\\')
			b_addchr(dest, '\\');
		b_addchr(dest, c);
		dest->literal = 1;
	}
	return 0;
}

static p_context *args_of(p_context *ctx)
{
	return ctx->owner ? ctx->owner : ctx;
}

// After "$": c is the next character, not yet consumed.
static int handle_dollar(o_string *dest, p_context *ctx, in_str *input)
{
	p_context *args = args_of(ctx);
	int c = input->peek(input);

	if (is_name_start(c)) {
		b_addchr(dest, SPECIAL_VAR_SYMBOL);
		ctx->child->sp++;
		while (is_name_char(c)) {
			b_addchr(dest, input->get(input));
			c = input->peek(input);
		}
		b_addchr(dest, SPECIAL_VAR_SYMBOL);
		return 0;
	}

	if (c >= '0' && c <= '9') {
		input->get(input);
		unsigned n = static_cast<unsigned>(c - '0');
		if (n < args->global_argc)
			return add_value(dest, ctx, args->global_argv[n]);
		return 0;
	}

	switch (c) {
	case '#':
		input->get(input);
		b_adduint(dest, args->global_argc ? args->global_argc - 1 : 0);
		return 0;
	case '*':
		// Every parameter from $1 on, each followed by a blank.
		input->get(input);
		for (unsigned i = 1; i < args->global_argc; i++)
			if (add_value(dest, ctx, args->global_argv[i]) || add_value(dest, ctx, " "))
				return 1;
		return 0;
	case '?':
		input->get(input);
		ctx->child->sp++;
		b_addchr(dest, SPECIAL_VAR_SYMBOL);
		b_addchr(dest, '$');
		b_addchr(dest, '?');
		b_addchr(dest, SPECIAL_VAR_SYMBOL);
		return 0;
	case '{':
		input->get(input);
		ctx->child->sp++;
		b_addchr(dest, SPECIAL_VAR_SYMBOL);
		for (;;) {
			int ch = input->get(input);
			if (!input->__promptme)
				return 1;
			if (ch == END_OF_INPUT) {
				syntax_err();
				return 1;
			}
			if (ch == '}')
				break;
			if (ch != SPECIAL_VAR_SYMBOL)
				b_addchr(dest, ch);
		}
		b_addchr(dest, SPECIAL_VAR_SYMBOL);
		return 0;
	default:
		// An ordinary "$"; the next character is read as usual.
		b_addchr(dest, '$');
		return 0;
	}
}

// Parses up to end_trigger ("\n" for command lines). Returns 0 at the
// trigger, 1 on a syntax error or interrupt, -1 at the end of the input.
static int parse_stream(o_string *dest, p_context *ctx, in_str *input, int end_trigger)
{
	int ch;

	while ((ch = input->get(input)) != END_OF_INPUT) {
		if (!input->__promptme)
			return 1;

		int next = ch == '\n' ? 0 : input->peek(input);
		char_class cls = char_class_of(ch, ctx->type);

		if (cls == CHAR_ORDINARY) {
			b_addchr(dest, ch);
			continue;
		}
		if ((cls == CHAR_ORDINARY_IF_QUOTED || cls == CHAR_IFS) && dest->quote) {
			b_addchr(dest, ch);
			continue;
		}
		if (cls == CHAR_IFS) {
			if (done_word(dest, ctx))
				return 1;
			if (end_trigger && ch == '\n')
				done_pipe(ctx, PIPE_SEQ);
		}
		// Inside an unfinished compound command a newline acts as ";".
		if (ch == end_trigger && !dest->quote && ctx->w == RES_NONE)
			return 0;
		if (cls == CHAR_IFS)
			continue;

		switch (ch) {
		case '"':
			dest->nonnull = 1;
			b_addchr(dest, '"');
			dest->quote = !dest->quote;
			break;
		case '#':
			if (dest->length == 0 && !dest->quote) {
				while ((ch = input->peek(input)) != END_OF_INPUT && ch != '\n')
					input->get(input);
			} else {
				b_addchr(dest, ch);
			}
			break;
		case '\\':
			if (next == END_OF_INPUT) {
				syntax_err();
				return 1;
			}
			// Kept with the character it protects: quote removal decides.
			b_addchr(dest, '\\');
			b_addchr(dest, input->get(input));
			break;
		case '\'':
			dest->nonnull = 1;
			b_addchr(dest, '\'');
			for (;;) {
				ch = input->get(input);
				if (!input->__promptme)
					return 1;
				if (ch == END_OF_INPUT) {
					syntax_err();
					return 1;
				}
				b_addchr(dest, ch);
				if (ch == '\'')
					break;
			}
			break;
		case ';':
			if (done_word(dest, ctx))
				return 1;
			done_pipe(ctx, PIPE_SEQ);
			break;
		case '&':
		case '|':
			if (done_word(dest, ctx))
				return 1;
			if (next != ch) {
				syntax_err();
				return 1;
			}
			input->get(input);
			done_pipe(ctx, ch == '&' ? PIPE_AND : PIPE_OR);
			break;
		case '$':
			if (handle_dollar(dest, ctx, input))
				return 1;
			break;
		default:
			syntax_err();
			return 1;
		}
	}

	if (dest->quote) {
		syntax_err();
		return 1;
	}
	return end_trigger ? -1 : 0;
}

// Drops an unfinished line: the open compound commands and the list.
static void discard_line(p_context *ctx)
{
	while (ctx->stack) {
		p_context *saved = ctx->stack;
		free_pipe_list(ctx->list_head_pipe);
		save_parse_state(ctx, saved);
		free(saved);
	}
	free_pipe_list(ctx->list_head_pipe);
	ctx->list_head_pipe = ctx->last_pipe = nullptr;
	ctx->child = nullptr;
}

static bool list_has_command(const pipe *pi)
{
	for (; pi; pi = pi->next)
		if (pi->num_progs)
			return true;
	return false;
}

int parse_stream_outer(p_context *ctx, in_str *inp, int flag)
{
	shell_level level;
	if (!level.entered())
		return 1;

	o_string temp = {};
	int rcode;
	int code = 0;

	do {
		release_context(ctx);
		ctx->stack = nullptr;
		ctx->depth = 0;
		ctx->type = flag;
		begin_list(ctx);

		inp->promptmode = 1;
		rcode = parse_stream(&temp, ctx, inp, '\n');
		if (rcode == 1) {
			if (!inp->__promptme)
				printf("<INTERRUPT>\n");
			discard_line(ctx);
			b_free(&temp);
			return 1;
		}
		if (ctx->old_flag || done_word(&temp, ctx)) {
			if (ctx->old_flag)
				syntax_err();
			discard_line(ctx);
			b_free(&temp);
			return 1;
		}
		done_pipe(ctx, PIPE_SEQ);

		if (list_has_command(ctx->list_head_pipe))
			code = run_list_real(ctx, ctx->list_head_pipe);
		discard_line(ctx);
		if (code < -1) {
			b_free(&temp);
			return code;
		}
	} while (rcode != -1 && !(flag & PARSE_ONCE));

	b_free(&temp);
	return code != 0;
}

int parse_string_outer(p_context *ctx, const char *s, int flag)
{
	if (!s || !*s)
		return 1;

	size_t len = strlen(s);
	char *copy = nullptr;
	if (s[len - 1] != '\n') {
		// A line rebuilt after substitution is as long as its values.
		copy = len <= std::numeric_limits<size_t>::max() - 2 ? static_cast<char *>(malloc(len + 2)) : nullptr;
		if (!copy) {
			out_of_memory();
			return 1;
		}
		memcpy(copy, s, len);
		copy[len] = '\n';
		copy[len + 1] = 0;
		s = copy;
	}

	in_str input = {
		.p = s,
		.__promptme = 1,
		.promptmode = 0,
		.get = static_get,
		.peek = static_peek,
	};
	int rc = parse_stream_outer(ctx, &input, flag);
	free(copy);
	return rc;
}

} // namespace vexmoor
