// Timekeeping: a monotonic 64-bit nanosecond time accumulated from a
// free-running counter, with busy delays and time-outs polled through it.

#include "clock.h"

namespace vexmoor {

constinit static clocksource *current_clock;
constinit static u64 time_ns;

u64 get_time_ns()
{
	clocksource *cs = current_clock;
	u64 cycle_now = cs->read() & cs->mask;
	// A counter wrap between two calls is absorbed by the mask.
	u64 cycle_delta = (cycle_now - cs->cycle_last) & cs->mask;
	u64 ns_offset = (cycle_delta * cs->mult) >> cs->shift;

	cs->cycle_last = cycle_now;
	time_ns += ns_offset;
	return time_ns;
}

int is_timeout(u64 start_ns, u64 time_offset_ns)
{
	return static_cast<s64>(get_time_ns() - (start_ns + time_offset_ns)) > 0;
}

int is_timeout_non_interruptible(u64 start_ns, u64 time_offset_ns)
{
	return is_timeout(start_ns, time_offset_ns);
}

void udelay(unsigned long usecs)
{
	u64 start = get_time_ns();
	while (!is_timeout(start, static_cast<u64>(usecs) * USECOND))
		;
}

void mdelay(unsigned long msecs)
{
	u64 start = get_time_ns();
	while (!is_timeout(start, static_cast<u64>(msecs) * MSECOND))
		;
}

u32 clocksource_hz2mult(u32 hz, u32 shift_constant)
{
	if (!hz)
		return 0;
	u64 tmp = static_cast<u64>(1000000000) << shift_constant;
	tmp += hz / 2;
	return static_cast<u32>(tmp / hz);
}

int init_clock(clocksource *cs)
{
	current_clock = cs;
	return 0;
}

} // namespace vexmoor
