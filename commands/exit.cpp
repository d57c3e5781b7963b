// exit: the record for help and completion. The shell ends the script
// itself when it meets the word, before the command table is consulted.

#include "command.h"
#include "shell.h"

namespace vexmoor {

int do_dummy_command(int argc, char *argv[])
{
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(exit) = {
	.name = "exit",
	.cmd = do_dummy_command,
	.usage = "exit script",
	.help = "Usage: exit [n]\n"
		"\n"
		"exit script with a status of n. If n is omitted, the exit status is that\n"
		"of the last command executed\n",
};

} // namespace vexmoor
