// sleep: wait whole seconds; Ctrl-C cuts the wait short.

#include "clock.h"
#include "command.h"
#include "complete.h"
#include "stdio.h"

namespace vexmoor {

static int do_sleep(int argc, char *argv[])
{
	if (argc != 2)
		return COMMAND_ERROR_USAGE;

	u64 delay;
	if (__builtin_mul_overflow(static_cast<u64>(simple_strtoul(argv[1], nullptr, 10)), SECOND,
				   &delay))
		delay = ~0ull >> 1;
	u64 start = get_time_ns();

	while (!is_timeout(start, delay))
		if (ctrlc())
			return COMMAND_ERROR;

	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(sleep) = {
	.name = "sleep",
	.cmd = do_sleep,
	.complete = command_var_complete,
	.usage = "delay execution for n seconds",
};

} // namespace vexmoor
