// cd: change the current directory (the root without an argument).

#include "command.h"
#include "fs.h"
#include "string.h"

namespace vexmoor {

static int do_cd(int argc, char *argv[])
{
	if (chdir(argc == 1 ? "/" : argv[1])) {
		perror("chdir");
		return COMMAND_ERROR;
	}
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(cd) = {
	.name = "cd",
	.cmd = do_cd,
	.usage = "change working directory",
	.help = "Usage: cd [directory]\n"
		"Change to directory.\n"
		"If called without an argument, change to the root directory /.\n",
};

} // namespace vexmoor
