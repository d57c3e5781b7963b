// pwd: print the current directory.

#include "command.h"
#include "complete.h"
#include "fs.h"
#include "stdio.h"

namespace vexmoor {

static int do_pwd(int argc, char *argv[])
{
	printf("%s\n", getcwd());
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(pwd) = {
	.name = "pwd",
	.cmd = do_pwd,
	.complete = empty_complete,
	.usage = "print working directory",
};

} // namespace vexmoor
