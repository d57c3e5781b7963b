// The main loop's command reader: reads a line with echo and simple editing,
// splits it at blanks and runs it as a command. The interactive shell with
// its grammar takes this place.

#include "command.h"
#include "common.h"
#include "stdio.h"

namespace vexmoor {

constexpr int LINE_SIZE = 1024;
constexpr int MAX_ARGS = 64;

// Reads one line into buf; false when the line was abandoned with Ctrl-C.
static bool read_line(char *buf, int size)
{
	int len = 0;

	for (;;) {
		int c = getc();
		switch (c) {
		case '\r':
		case '\n':
			puts("\n");
			buf[len] = 0;
			return true;
		case 3: // Ctrl-C
			puts("^C\n");
			buf[0] = 0;
			return false;
		case 8:
		case 127:
			if (len > 0) {
				len--;
				puts("\b \b");
			}
			break;
		default:
			if (c >= ' ' && c < 127 && len < size - 1) {
				buf[len++] = static_cast<char>(c);
				putchar(static_cast<char>(c));
			}
			break;
		}
	}
}

static int split_args(char *line, char **argv, int max)
{
	int argc = 0;

	while (*line && argc < max) {
		while (*line == ' ' || *line == '\t')
			*line++ = 0;
		if (!*line)
			break;
		argv[argc++] = line;
		while (*line && *line != ' ' && *line != '\t')
			line++;
	}
	return argc;
}

constinit static char line[LINE_SIZE];

int run_shell()
{
	char *argv[MAX_ARGS + 1];

	for (;;) {
		puts("vexmoor:/ ");
		if (!read_line(line, sizeof(line)))
			continue;
		int argc = split_args(line, argv, MAX_ARGS);
		if (!argc)
			continue;
		argv[argc] = nullptr;
		execute_command(argc, argv);
	}
}

} // namespace vexmoor
