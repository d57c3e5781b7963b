// Timekeeping: one monotonic 64-bit nanosecond time built from a
// free-running counter, busy delays and time-outs.
#pragma once

#include "types.h"

namespace vexmoor {

struct clocksource {
	u32 shift;
	u32 mult;
	u64 (*read)();
	u64 cycle_last;
	u64 mask;
};

constexpr u64 SECOND = 1000ULL * 1000 * 1000;
constexpr u64 MSECOND = 1000ULL * 1000;
constexpr u64 USECOND = 1000ULL;

u64 get_time_ns();
int is_timeout(u64 start_ns, u64 time_offset_ns);
int is_timeout_non_interruptible(u64 start_ns, u64 time_offset_ns);
void udelay(unsigned long usecs);
void mdelay(unsigned long msecs);
u32 clocksource_hz2mult(u32 hz, u32 shift_constant);
[[nodiscard]] int init_clock(clocksource *cs);

} // namespace vexmoor
