// echo: print its words, or write them to a file.

#include "command.h"
#include "fs.h"
#include "libbb.h"
#include "shell.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

constexpr int ECHO_ESC_BUF = 1024;

// An option is a word of exactly a dash and one letter.
static bool is_option_word(const char *w)
{
	return w[0] == '-' && w[1] && !w[2];
}

static int do_echo(int argc, char *argv[])
{
	bool newline = true;
	bool escapes = false;
	const char *file = nullptr;
	int oflags = 0;
	int i;

	for (i = 1; i < argc && is_option_word(argv[i]); i++) {
		char opt = argv[i][1];
		if (opt == 'n') {
			newline = false;
		} else if (opt == 'e') {
			escapes = true;
		} else if (opt == 'a' || opt == 'o') {
			if (i + 1 >= argc) {
				printf("option requires an argument -- %c\n", opt);
				return COMMAND_ERROR;
			}
			file = argv[++i];
			oflags = O_WRONLY | O_CREAT | (opt == 'a' ? O_APPEND : O_TRUNC);
		} else {
			break; // a dash with another letter is text
		}
	}

	int fd = 1;
	if (file) {
		fd = open(file, oflags);
		if (fd < 0) {
			perror("open");
			return COMMAND_ERROR;
		}
	}

	char buf[ECHO_ESC_BUF];
	for (int first = i; i < argc; i++) {
		if (i > first)
			fputc(fd, ' ');
		if (escapes) {
			process_escape_sequence(argv[i], buf, sizeof(buf));
			fputs(fd, buf);
		} else {
			fputs(fd, argv[i]);
		}
	}
	if (newline)
		fputc(fd, '\n');

	// A device may hold what was written until the close.
	if (file && close(fd) < 0) {
		perror("close");
		return COMMAND_ERROR;
	}
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(echo) = {
	.name = "echo",
	.cmd = do_echo,
	.usage = "echo args to console",
	.help = "Usage: echo [OPTIONS] [STRING]\n"
		"Display a line of text.\n"
		"-n\tdo not output the trailing newline\n"
		"-a <file>\tinstead of outputting to stdout append to <file>\n"
		"-o <file>\tinstead of outputting to stdout overwrite <file>\n"
		"-e\trecognize escape sequences\n",
};

} // namespace vexmoor
