// help: list the commands, or show the long help of one.

#include "command.h"
#include "complete.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Given a name, looks the command up and leaves the long help to vexmoor_cmd_usage. Without one,
// it walks the command list twice: the first pass finds the longest name, which the second needs
// as the column width.
static int do_help(int argc, char *argv[])
{
	if (argc > 1) {
		command *cmdtp = find_cmd(argv[1]);
		if (!cmdtp) {
			printf("Unknown command '%s' - try 'help' without arguments for list of all "
			       "known commands\n\n",
			       argv[1]);
			return 1;
		}
		vexmoor_cmd_usage(cmdtp);
		return 0;
	}

	int max_length = 0;
	for (command &c : command_list) {
		int len = static_cast<int>(strlen(c.name));
		if (len > max_length)
			max_length = len;
	}

	// Names are padded on the left: if the longest has 6 characters, "ls" follows four spaces. A
	// command without usage is not listed, yet its name counts towards the width.
	for (command &c : command_list)
		if (c.usage)
			printf("%*s - %s\n", max_length, c.name, c.usage);

	return 0;
}

constinit static const char *help_aliases[] = {"?", nullptr};

VEXMOOR_COMMAND(help) = {
	.name = "help",
	.aliases = help_aliases,
	.cmd = do_help,
	.complete = command_complete,
	.usage = "print online help",
	.help = "Show help information (for 'command')\n"
		"'help' prints online help for the monitor commands.\n\n"
		"Without arguments, it prints a short usage message for all commands.\n\n"
		"To get detailed help information for specific commands you can type\n"
		"'help' with one or more command names as arguments.\n",
};

} // namespace vexmoor
