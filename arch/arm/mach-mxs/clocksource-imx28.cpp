// The i.MX28's timer 0 as the system's clock source: a 32-bit down counter
// at 32000 Hz, read as its complement so that it counts up.

#include "clock.h"
#include "init.h"
#include "io.h"
#include "mach/imx28-regs.h"

namespace vexmoor {

// At core init the timer is cleared and reprogrammed, then the clocksource, whose callback reads
// the running count, is handed to init_clock.
constexpr unsigned long HW_TIMROT_ROTCTRL = 0x00;
constexpr unsigned long HW_TIMROT_TIMCTRL0 = 0x60;
constexpr unsigned long HW_TIMROT_RUNNING_COUNT0 = 0x70;
constexpr unsigned long HW_TIMROT_FIXED_COUNT0 = 0x80;

constexpr u32 TIMCTRL_UPDATE = 1 << 7;
constexpr u32 TIMCTRL_RELOAD = 1 << 6;
constexpr u32 TIMCTRL_SELECT_32K = 0xb;

constexpr u32 IMX28_CLOCK_HZ = 32000;

static void *timer_base()
{
	return IOMEM(IMX_TIM1_BASE);
}

static u64 imx28_clocksource_read()
{
	// The raw count falls, so its complement rises: 0xffffffff reads as 0 and 0xfffffffe as 1.
	return ~readl_off(timer_base(), HW_TIMROT_RUNNING_COUNT0) & 0xffffffffu;
}

constinit static clocksource imx28_cs = {
	.shift = 17,
	.mult = 0,
	.read = imx28_clocksource_read,
	.cycle_last = 0,
	.mask = 0xffffffff,
};

static int imx28_clocksource_init()
{
	void *base = timer_base();

	writel_off(0, base, HW_TIMROT_ROTCTRL);
	writel_off(0, base, HW_TIMROT_TIMCTRL0);
	writel_off(TIMCTRL_UPDATE, base, HW_TIMROT_TIMCTRL0);
	// Reloading the full range makes the complement wrap from 0xffffffff to 0, in step with the
	// mask, about every 37 hours at 32000 Hz.
	writel_off(0xffffffff, base, HW_TIMROT_FIXED_COUNT0);
	writel_off(TIMCTRL_UPDATE | TIMCTRL_RELOAD | TIMCTRL_SELECT_32K, base, HW_TIMROT_TIMCTRL0);

	// The static initialiser leaves mult at 0, so it must be set before init_clock.
	imx28_cs.mult = clocksource_hz2mult(IMX28_CLOCK_HZ, imx28_cs.shift);
	return init_clock(&imx28_cs);
}
core_initcall(imx28_clocksource_init);

} // namespace vexmoor
