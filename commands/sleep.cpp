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

	// A count too large for 64 bits, or for the clock, waits for ever
	// (until Ctrl-C) rather than wrapping round to a short wait.
	u64 seconds;
	u64 delay;
	if (simple_strtoull_checked(argv[1], nullptr, 10, &seconds) ||
	    __builtin_mul_overflow(seconds, SECOND, &delay))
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
