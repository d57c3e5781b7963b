// sleep: wait whole seconds; Ctrl-C cuts the wait short.

#include "clock.h"
#include "command.h"
#include "complete.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// The longest wait the clock can time: is_timeout compares the time with
// the end of the wait as a signed 64-bit difference of nanoseconds.
constexpr u64 SLEEP_MAX_SECONDS = (~0ull >> 1) / SECOND;

static int do_sleep(int argc, char *argv[])
{
	if (argc != 2)
		return COMMAND_ERROR_USAGE;

	// A count past what the clock can time is refused as timeout refuses
	// it, rather than wrapping round to a short wait or waiting for ever.
	// Text without digits stays a wait of 0 s.
	u64 seconds;
	if (parse_number(argv[1], nullptr, 10, &seconds, SLEEP_MAX_SECONDS))
		return COMMAND_ERROR;
	u64 delay = seconds * SECOND;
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
