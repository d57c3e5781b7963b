// true: succeed.

#include "command.h"
#include "complete.h"

namespace vexmoor {

// Returns success whatever arguments follow, since none is parsed and no usage error can arise.
static int do_true(int argc, char *argv[])
{
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(true) = {
	.name = "true",
	.cmd = do_true,
	.complete = empty_complete,
	.usage = "do nothing, successfully",
};

} // namespace vexmoor
