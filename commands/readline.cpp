// readline: prompt for a line of input and store it in a variable.

#include "command.h"
#include "environment.h"
#include "readline.h"
#include "stdio.h"

namespace vexmoor {

constexpr int READLINE_BUF = 1024;

static int do_readline(int argc, char *argv[])
{
	char buf[READLINE_BUF];

	if (argc < 3)
		return COMMAND_ERROR_USAGE;

	// Ctrl-C leaves the cursor after what was typed: what comes next
	// starts on a line of its own.
	if (readline(argv[1], buf, sizeof(buf)) < 0) {
		puts("\n");
		return COMMAND_ERROR;
	}

	// An empty line removes the variable, as setting any variable empty does.
	if (setenv(argv[2], buf))
		return COMMAND_ERROR;
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(readline) = {
	.name = "readline",
	.cmd = do_readline,
	.usage = "prompt for user input",
	.help = "Usage: readline <prompt> VAR\n"
		"readline reads a line of user input into variable VAR.\n",
};

} // namespace vexmoor
