// version: print the loader's version text.

#include "command.h"
#include "common.h"
#include "complete.h"
#include "stdio.h"

namespace vexmoor {

static int do_version(int argc, char *argv[])
{
	printf("\n%s\n", version_string);
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(version) = {
	.name = "version",
	.cmd = do_version,
	.complete = empty_complete,
	.usage = "print monitor version",
};

} // namespace vexmoor
