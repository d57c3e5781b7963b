// The register poll: a condition met at once, after some reads, only at the
// read after the time is found up, or never; what it returns and what it
// leaves in the value. The register is a block control register whose clock
// gate comes up a given number of reads after its soft reset is set; time
// is the test clock, which moves one microsecond per look.
#include <gtest/gtest.h>

#include <cstdint>

#include "console_capture.h"
#include "errno.h"
#include "iopoll.h"
#include "sim/bus.h"
#include "sim/reset_block.h"

namespace {

constexpr uint32_t REG = 0x80ff0000;
constexpr uint64_t TIMEOUT_NS = 50 * vexmoor::USECOND;

bool gated(uint32_t v)
{
	return v & sim::reset_ctrl::clkgate;
}

class iopoll : public ::testing::Test {
protected:
	void SetUp() override { test::use_test_clock(); }

	// The gate comes up at the reads'th read from now; 0: never.
	void gate_at_read(unsigned reads)
	{
		ctrl.write(0x0, 0);
		ctrl.gate_after = reads;
		ctrl.write(0x4, sim::reset_ctrl::sftrst);
	}

	int poll(uint32_t &val)
	{
		return vexmoor::readl_poll_timeout(reinterpret_cast<const volatile void *>(uintptr_t{REG}), val,
						   gated, TIMEOUT_NS);
	}

	sim::reset_ctrl ctrl;
	sim::model_ptr block = sim::make_reset_block_model(REG, &ctrl);
};

TEST_F(iopoll, a_register_ready_at_once_is_read_without_a_look_at_the_clock)
{
	uint32_t val = 0;
	uint64_t before = test::test_clock_ns();
	EXPECT_EQ(poll(val), 0);
	EXPECT_EQ(val, sim::reset_ctrl::sftrst | sim::reset_ctrl::clkgate) << "the value that met the condition";
	EXPECT_EQ(test::test_clock_ns(), before);
}

TEST_F(iopoll, a_register_that_becomes_ready_ends_the_poll_with_its_value)
{
	gate_at_read(5);
	uint32_t val = 0;
	uint64_t before = test::test_clock_ns();
	EXPECT_EQ(poll(val), 0);
	EXPECT_EQ(val, sim::reset_ctrl::sftrst | sim::reset_ctrl::clkgate);
	// The start and one look before each of reads 2 to 5.
	EXPECT_EQ(test::test_clock_ns() - before, 5 * vexmoor::USECOND);
}

TEST_F(iopoll, a_register_that_never_becomes_ready_times_out_after_the_time)
{
	gate_at_read(0);
	uint32_t val = 0;
	uint64_t before = test::test_clock_ns();
	EXPECT_EQ(poll(val), -ETIMEDOUT);
	uint64_t spent = test::test_clock_ns() - before;
	EXPECT_GE(spent, TIMEOUT_NS) << "not given up before its time";
	EXPECT_LE(spent, TIMEOUT_NS + 2 * vexmoor::USECOND) << "nor long after it";
	EXPECT_EQ(val, sim::reset_ctrl::sftrst) << "the last value read";
}

// The start takes one look and the 51st look finds 50 us passed; the read
// after it (the 52nd) is the first to see the gate, as when the poll was
// held up elsewhere while the register became ready: it still counts.
TEST_F(iopoll, a_condition_met_at_the_read_after_the_time_is_up_still_counts)
{
	gate_at_read(52);
	uint32_t val = 0;
	EXPECT_EQ(poll(val), 0);
	EXPECT_TRUE(gated(val));

	gate_at_read(53);
	EXPECT_EQ(poll(val), -ETIMEDOUT) << "one read later is too late";
}

} // namespace
