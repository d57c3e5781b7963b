// The shell's entry points: command lines run by code, scripts, and the
// interactive shell with its console input (a prompt from PS1, lines from
// the line editor).

#include "environment.h"
#include "fs.h"
#include "hush.h"
#include "libbb.h"
#include "libfile.h"
#include "malloc.h"
#include "readline.h"
#include "scope_exit.h"
#include "shell.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// A console line with room for the newline appended to it and the
// terminator.
constexpr int CONSOLE_LINE_SIZE = 1024;
constexpr int PROMPT_SIZE = 1056;

constinit static char console_line[CONSOLE_LINE_SIZE];
constinit static char prompt_buffer[PROMPT_SIZE];

static const char *prompt_for(int promptmode)
{
	if (promptmode != 1)
		return "> ";

	const char *ps1 = getenv("PS1");
	if (ps1)
		process_escape_sequence(ps1, prompt_buffer, PROMPT_SIZE);
	else
		snprintf(prompt_buffer, PROMPT_SIZE, "vexmoor:%s ", getcwd());
	return prompt_buffer;
}

static void get_user_input(in_str *i)
{
	// A Ctrl-C that stopped the last line's command and met no loop ends
	// with that line.
	ctrlc_handled();
	int n = readline(prompt_for(i->promptmode), console_line, CONSOLE_LINE_SIZE - 1);
	if (n < 0) {
		// Ctrl-C: the line is taken as empty and the parse is abandoned.
		i->__promptme = 0;
		n = 0;
	}
	if (n > CONSOLE_LINE_SIZE - 2)
		n = CONSOLE_LINE_SIZE - 2;
	console_line[n] = '\n';
	console_line[n + 1] = 0;
	i->p = console_line;
}

// The console never reports the end of the input: a used-up line is
// followed by the next one read.
static int file_get(in_str *i)
{
	if (!i->p) {
		i->__promptme = 1;
		get_user_input(i);
		i->promptmode = 2;
	}
	int ch = static_cast<unsigned char>(*i->p++);
	// The line buffer is shared with nested shells, which may run before
	// this source reads on: forget a finished line at once.
	if (!*i->p)
		i->p = nullptr;
	return ch;
}

static int file_peek(in_str *i)
{
	return i->p ? static_cast<unsigned char>(*i->p) : END_OF_INPUT;
}

int run_command(const char *cmd, int flag)
{
	p_context ctx;
	init_context_args(&ctx, 0, nullptr, nullptr);
	int rc = parse_string_outer(&ctx, cmd, PARSE_SYNTAX);
	release_context(&ctx);
	return rc;
}

int source_script_text(const char *text, int argc, char **argv)
{
	p_context ctx;
	init_context_args(&ctx, argc, argv, nullptr);
	int rc = parse_string_outer(&ctx, text, PARSE_SYNTAX);
	release_context(&ctx);
	if (rc < -1)
		rc = -2 - rc;
	return rc;
}

int source_script(const char *path, int argc, char **argv)
{
	char *script = static_cast<char *>(read_file(path, nullptr));
	if (!script) {
		perror("sh");
		return 1;
	}
	scope_exit free_script([&] { free(script); });
	return source_script_text(script, argc, argv);
}

int run_shell()
{
	p_context ctx;
	in_str input;
	int rc;

	do {
		init_context_args(&ctx, 0, nullptr, nullptr);
		input = {
			.p = nullptr,
			.__promptme = 1,
			.promptmode = 1,
			.get = file_get,
			.peek = file_peek,
		};
		rc = parse_stream_outer(&ctx, &input, PARSE_SYNTAX);
		if (rc < -1)
			rc = -2 - rc;
		release_context(&ctx);
	} while (!input.__promptme);

	return rc;
}

} // namespace vexmoor
