// Timekeeping arithmetic: cycles to nanoseconds, the counter wrap, and the
// time-out comparison.
#include <gtest/gtest.h>

#include "clock.h"

namespace {

using namespace vexmoor;

u64 fake_counter;

u64 read_fake()
{
	return fake_counter;
}

clocksource fake_cs = {
	.shift = 17,
	.mult = 0,
	.read = read_fake,
	.cycle_last = 0,
	.mask = 0xffffffff,
};

TEST(Clocksource, Mult32kHz)
{
	EXPECT_EQ(clocksource_hz2mult(32000, 17), 4096000000u);
	// 1 MHz with shift 10: 1000 ns per cycle scaled by 1024.
	EXPECT_EQ(clocksource_hz2mult(1000000, 10), 1024000u);
	EXPECT_EQ(clocksource_hz2mult(0, 17), 0u) << "a counter without rate is refused, not divided by";
}

TEST(Clocksource, CyclesWrapAndTimeouts)
{
	fake_cs.mult = clocksource_hz2mult(32000, fake_cs.shift);
	fake_counter = 0xfffffff0;
	fake_cs.cycle_last = 0xfffffff0;
	EXPECT_EQ(init_clock(&fake_cs), 0);

	u64 t0 = get_time_ns();
	fake_counter = 0x10; // 0x20 cycles later, across the wrap
	u64 t1 = get_time_ns();
	EXPECT_EQ(t1 - t0, 0x20u * 31250u);

	// The mask keeps only the counter's width of a wider read.
	fake_counter = 0x100000011ull;
	EXPECT_EQ(get_time_ns() - t1, 31250u);

	u64 start = get_time_ns();
	EXPECT_EQ(is_timeout(start, 0), 0) << "no time has passed without a counter step";
	fake_counter += 1;
	EXPECT_EQ(is_timeout(start, 0), 1);
	start = get_time_ns();
	fake_counter += 2; // 62500 ns
	EXPECT_EQ(is_timeout(start, 62500), 0) << "equal is not past";
	fake_counter += 1;
	EXPECT_EQ(is_timeout(start, 62500), 1);
}

} // namespace
