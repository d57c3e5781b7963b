// basename: store the last component of a path in a variable.

#include "command.h"
#include "environment.h"
#include "libbb.h"

namespace vexmoor {

static int do_basename(int argc, char *argv[])
{
	if (argc != 3)
		return COMMAND_ERROR_USAGE;

	// A variable that cannot be set (setenv has said why) fails the
	// command.
	if (setenv(argv[2], basename(argv[1])))
		return COMMAND_ERROR;
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(basename) = {
	.name = "basename",
	.cmd = do_basename,
	.usage = "strip directory and suffix from filenames",
	.help = "Usage: basename NAME BASENAME\n"
		"strip NAME and store into $BASENAME\n",
};

} // namespace vexmoor
