// Register polls: a register is read until its value meets a condition or
// the clock says the time is up. Every busy-wait on hardware goes through
// here, so that none can spin for ever.
#pragma once

#include "clock.h"
#include "errno.h"
#include "io.h"
#include "types.h"

namespace vexmoor {

// Reads the register at addr into val until cond(val) holds: 0, or
// -ETIMEDOUT once timeout_ns have passed without it (val then holds the last
// value read). A register that is ready at once costs no look at the clock.
// The register is read once more after the time is up, so a poll that was
// held up elsewhere past its time still sees a condition that came true
// meanwhile.
template <typename Cond>
[[nodiscard]] int readl_poll_timeout(const volatile void *addr, u32 &val, Cond cond, u64 timeout_ns)
{
	val = readl(addr);
	if (cond(val))
		return 0;
	const u64 start = get_time_ns();
	for (;;) {
		const bool late = is_timeout(start, timeout_ns);
		val = readl(addr);
		if (cond(val))
			return 0;
		if (late)
			return -ETIMEDOUT;
	}
}

} // namespace vexmoor
