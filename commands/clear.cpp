// clear: erase the terminal's screen and put the cursor home.

#include "command.h"
#include "complete.h"
#include "stdio.h"

namespace vexmoor {

static int do_clear(int argc, char *argv[])
{
	printf("\033[2J\033[;H");
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(clear) = {
	.name = "clear",
	.cmd = do_clear,
	.complete = empty_complete,
	.usage = "clear screen",
};

} // namespace vexmoor
