// false: fail.

#include "command.h"
#include "complete.h"

namespace vexmoor {

// Ignores its arguments and returns COMMAND_ERROR each time, so a script's condition on it fails.
static int do_false(int argc, char *argv[])
{
	return COMMAND_ERROR;
}

VEXMOOR_COMMAND(false) = {
	.name = "false",
	.cmd = do_false,
	.complete = empty_complete,
	.usage = "do nothing, unsuccessfully",
};

} // namespace vexmoor
