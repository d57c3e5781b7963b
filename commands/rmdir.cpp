// rmdir: remove empty directories.

#include "command.h"
#include "fs.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Takes no options: the words after the command name are all handed to command_each_path as paths,
// with rmdir itself as the callback.
static int do_rmdir(int argc, char *argv[])
{
	if (argc < 2)
		return COMMAND_ERROR_USAGE;

	return command_each_path(argc - 1, argv + 1, "remove", rmdir);
}

VEXMOOR_COMMAND(rmdir) = {
	.name = "rmdir",
	.cmd = do_rmdir,
	.usage = "remove directorie(s)",
	.help = "Usage: rmdir [directories]\n"
		"Remove directories. The directories have to be empty.\n",
};

} // namespace vexmoor
