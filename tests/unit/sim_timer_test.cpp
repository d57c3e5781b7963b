// The timer block's model: timer 0 counts down at 32000 Hz of simulated
// time once programmed as the clock source does, and wraps.
#include <gtest/gtest.h>

#include "sim/bus.h"
#include "sim/timrot.h"
#include "sim_fixture.h"

namespace {

constexpr uint32_t TIMROT = 0x80068000;
constexpr uint32_t ROTCTRL = TIMROT + 0x00;
constexpr uint32_t TIMCTRL0 = TIMROT + 0x60;
constexpr uint32_t RUNNING_COUNT0 = TIMROT + 0x70;
constexpr uint32_t FIXED_COUNT0 = TIMROT + 0x80;

// One tick of the 32000 Hz count: 1000000000 / 32000 = 31250 ns.
constexpr uint64_t TICK_NS = 31250;
constexpr uint64_t SECOND_NS = 1000000000;

class SimTimer : public test::sim_board {
protected:
	void SetUp() override
	{
		sim_board::SetUp();
		timer_ = sim::make_timrot_model();
	}

	// The clock source's start-up sequence.
	void start_clock_source()
	{
		sim::bus_write(ROTCTRL, 0, 4);
		sim::bus_write(TIMCTRL0, 0, 4);
		sim::bus_write(TIMCTRL0, 0x80, 4);
		// The update bit, 0x80, is already set in the control register, so this value goes
		// straight into the running count. The count still stands until the next write selects the
		// tick source.
		sim::bus_write(FIXED_COUNT0, 0xffffffff, 4);
		sim::bus_write(TIMCTRL0, 0xcb, 4);
	}

	// Not a pure read: on a running timer each call costs one tick, so two calls in a row differ
	// by one.
	uint32_t count() { return sim::bus_read(RUNNING_COUNT0, 4); }

	sim::model_ptr timer_;
};

TEST_F(SimTimer, CountsDownAt32kHzOnceStarted)
{
	start_clock_source();
	// Every read of the count is one poll: simulated time moves one tick.
	EXPECT_EQ(count(), 0xfffffffeu);
	EXPECT_EQ(count(), 0xfffffffdu);

	advance_ns(SECOND_NS);
	// 32000 ticks for the second, and 1 for this read itself.
	EXPECT_EQ(count(), 0xfffffffdu - 32000 - 1) << "not 32000 ticks in a second";
	// Ten and a half ticks: ten count, the read adds the eleventh, and the half must not show.
	advance_ns(10 * TICK_NS + TICK_NS / 2);
	EXPECT_EQ(count(), 0xfffffffdu - 32000 - 1 - 11) << "a part of a tick counted as one";
}

TEST_F(SimTimer, WrapsFromZeroToTheFixedCount)
{
	start_clock_source();
	uint32_t c = count();
	// Leaves the count at 2, so the next read, with its own tick, returns 1. The product is 64
	// bits wide because TICK_NS is.
	advance_ns((c - 2) * TICK_NS);
	EXPECT_EQ(count(), 1u);
	EXPECT_EQ(count(), 0u);
	EXPECT_EQ(count(), 0xffffffffu) << "the count does not reload from the fixed count";
	EXPECT_EQ(count(), 0xfffffffeu);
}

TEST_F(SimTimer, StandsStillUntilTheTickSourceIsSelected)
{
	EXPECT_EQ(count(), 0u);
	advance_ns(SECOND_NS);
	EXPECT_EQ(count(), 0u) << "a timer in reset counts";

	sim::bus_write(ROTCTRL, 0, 4);
	sim::bus_write(TIMCTRL0, 0x80, 4);
	sim::bus_write(FIXED_COUNT0, 0xffffffff, 4);
	EXPECT_EQ(count(), 0xffffffffu) << "the fixed count is not loaded with the update bit";
	advance_ns(SECOND_NS);
	EXPECT_EQ(count(), 0xffffffffu) << "the timer counts with no tick source";

	sim::bus_write(TIMCTRL0, 0xcb, 4);
	advance_ns(SECOND_NS);
	// 32000 ticks for the second plus the read's own. The second spent without a tick source adds
	// nothing.
	EXPECT_EQ(count(), 0xffffffffu - 32001);
}

TEST_F(SimTimer, RegistersItLacksStopTheRun)
{
	EXPECT_EXIT(sim::bus_write(TIMCTRL0, 0xcc, 4), ::testing::ExitedWithCode(3),
		    "timrot: write .* at 0x80068060 .* not modelled");
	EXPECT_EXIT(sim::bus_read(TIMCTRL0, 4), ::testing::ExitedWithCode(3),
		    "timrot: read .* at 0x80068060 .* not modelled");
	EXPECT_EXIT(sim::bus_read(TIMROT + 0xb0, 4), ::testing::ExitedWithCode(3), "0x800680b0");
	// A modelled register, but read with a width other than 4 bytes.
	EXPECT_EXIT(sim::bus_read(RUNNING_COUNT0, 2), ::testing::ExitedWithCode(3), "of 2 bytes");
}

} // namespace
