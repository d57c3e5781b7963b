// The soft reset sequence of the i.MX28's blocks: out of reset, and for a
// full reset into it and out again, each step confirmed by the block.

#include "clock.h"
#include "errno.h"
#include "io.h"
#include "iopoll.h"
#include "mach/reset-block.h"
#include "stdio.h"

namespace vexmoor {

constexpr u32 MXS_BLOCK_SFTRST = 1u << 31;
constexpr u32 MXS_BLOCK_CLKGATE = 1u << 30;

constexpr u64 MXS_RESET_TIMEOUT = 10 * MSECOND;

// Waits until the bits of mask read as value (0 or mask).
static int mxs_reset_wait(void *reg, u32 mask, u32 value)
{
	u32 val;
	int ret = readl_poll_timeout(reg, val, [=](u32 v) { return (v & mask) == value; },
				     MXS_RESET_TIMEOUT);
	if (ret)
		printf("MXS: Timeout resetting block via register 0x%p\n", reg);
	return ret;
}

int mxs_reset_block(void *reg, int just_enable)
{
	stmp_clr(MXS_BLOCK_SFTRST, reg);
	if (int ret = mxs_reset_wait(reg, MXS_BLOCK_SFTRST, 0))
		return ret;

	stmp_clr(MXS_BLOCK_CLKGATE, reg);

	if (!just_enable) {
		// A block in reset gates its own clock: that is the sign that the
		// reset has taken hold.
		stmp_set(MXS_BLOCK_SFTRST, reg);
		if (int ret = mxs_reset_wait(reg, MXS_BLOCK_CLKGATE, MXS_BLOCK_CLKGATE))
			return ret;
	}

	stmp_clr(MXS_BLOCK_SFTRST, reg);
	if (int ret = mxs_reset_wait(reg, MXS_BLOCK_SFTRST, 0))
		return ret;

	stmp_clr(MXS_BLOCK_CLKGATE, reg);
	return mxs_reset_wait(reg, MXS_BLOCK_CLKGATE, 0);
}

} // namespace vexmoor
