// GPIO lines over the simulated pin controller: directions, values and
// levels in every bank, and numbers beyond the banks refused; the block
// reset sequence against host memory and a logging register model.
#include "errno.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock.h"
#include "console_capture.h"
#include "gpio.h"
#include "io.h"
#include "stdio.h"
#include "mach/reset-block.h"
#include "sim/bus.h"
#include "sim/pinctrl.h"
#include "sim/reset_block.h"
#include "sim_fixture.h"

namespace {

class soc_gpio : public test::sim_board {
protected:
	void SetUp() override
	{
		sim_board::SetUp();
		pinctrl_ = sim::make_pinctrl_model();
	}

	std::unique_ptr<sim::pinctrl> pinctrl_;
};

constexpr unsigned lines[] = {0, 31, 32, 63, 97, 128, 159};

TEST_F(soc_gpio, outputs_drive_their_value_and_read_it_back)
{
	for (unsigned gpio : lines) {
		ASSERT_EQ(vexmoor::gpio_direction_output(gpio, 1), 0);
		EXPECT_TRUE(pinctrl_->output_enabled(gpio)) << gpio;
		EXPECT_EQ(vexmoor::gpio_get_value(gpio), 1) << gpio;
		vexmoor::gpio_set_value(gpio, 0);
		EXPECT_EQ(vexmoor::gpio_get_value(gpio), 0) << gpio;
		vexmoor::gpio_set_value(gpio, 5);
		EXPECT_EQ(vexmoor::gpio_get_value(gpio), 1) << gpio << ": any non-zero value is high";
		// Only this line of the bank.
		unsigned other = gpio % 32 ? gpio - 1 : gpio + 1;
		EXPECT_FALSE(pinctrl_->output_enabled(other)) << gpio;
		EXPECT_FALSE(pinctrl_->output_value(other)) << gpio;
	}
}

TEST_F(soc_gpio, inputs_read_the_level_outside)
{
	for (unsigned gpio : lines) {
		ASSERT_EQ(vexmoor::gpio_direction_output(gpio, 0), 0);
		pinctrl_->set_level(gpio, true);
		EXPECT_EQ(vexmoor::gpio_get_value(gpio), 0) << gpio << ": the chip drives it low";
		ASSERT_EQ(vexmoor::gpio_direction_input(gpio), 0);
		EXPECT_FALSE(pinctrl_->output_enabled(gpio));
		EXPECT_EQ(vexmoor::gpio_get_value(gpio), 1) << gpio;
		pinctrl_->set_level(gpio, false);
		EXPECT_EQ(vexmoor::gpio_get_value(gpio), 0) << gpio;
	}
}

TEST_F(soc_gpio, output_direction_sets_the_value_before_the_enable)
{
	struct recorder : sim::pin_peer {
		std::vector<sim::pin_drive> seen;
		void chip_drive_changed(unsigned, sim::pin_drive d) override { seen.push_back(d); }
		bool level(unsigned, sim::pin_drive d) override { return d.value; }
	} peer;
	pinctrl_->connect(96, &peer);
	peer.seen.clear();
	ASSERT_EQ(vexmoor::gpio_direction_output(96, 1), 0);
	EXPECT_EQ(peer.seen, (std::vector<sim::pin_drive>{{true, true}}));
	pinctrl_->connect(96, nullptr);
}

TEST_F(soc_gpio, lines_beyond_the_banks_are_refused)
{
	// A write for line 160 would land on a register the pin controller
	// does not have and stop the run.
	for (unsigned gpio : {160u, 161u, 255u, 0x80000000u}) {
		EXPECT_EQ(vexmoor::gpio_direction_input(gpio), -EINVAL) << gpio;
		EXPECT_EQ(vexmoor::gpio_direction_output(gpio, 1), -EINVAL) << gpio;
		EXPECT_EQ(vexmoor::gpio_get_value(gpio), -EINVAL) << gpio;
		vexmoor::gpio_set_value(gpio, 1);
	}
	EXPECT_TRUE(vexmoor::gpio_is_valid(159));
	EXPECT_FALSE(vexmoor::gpio_is_valid(0x100000000ull));
}

// The block reset.

constexpr uint32_t SFTRST = 1u << 31;
constexpr uint32_t CLKGATE = 1u << 30;

// A clock that moves on by a microsecond at every look.
uint64_t ticks;
uint64_t read_ticks()
{
	return ticks++;
}
vexmoor::clocksource tick_clock = {.shift = 0, .mult = 1000, .read = read_ticks, .cycle_last = 0, .mask = ~0ull};

class soc_reset_block : public test::sim_board {
protected:
	void SetUp() override
	{
		sim_board::SetUp();
		EXPECT_EQ(vexmoor::init_clock(&tick_clock), 0);
		test::capture_start();
	}
	void TearDown() override
	{
		test::use_test_clock();
		sim_board::TearDown();
	}

	std::string timeout_message(void *reg)
	{
		char buf[128];
		vexmoor::snprintf(buf, sizeof(buf), "MXS: Timeout resetting block via register 0x%p\n", reg);
		return buf;
	}
};

TEST_F(soc_reset_block, host_memory_registers_show_which_waits_there_are)
{
	// A register in host memory never changes: its aliases are other words.
	struct {
		uint32_t value;
		int just_enable;
		int result;
		uint32_t last_clear; // what the clear alias holds at the end
		uint32_t last_set;
	} const cases[] = {
		// Out of reset and ungated already: enabling needs no change.
		{0, 1, 0, CLKGATE, 0},
		// A full reset waits for the block to gate its clock: it never does.
		{0, 0, -ETIMEDOUT, CLKGATE, SFTRST},
		// Gated for good: it enters reset but never leaves the gate.
		{CLKGATE, 0, -ETIMEDOUT, CLKGATE, SFTRST},
		// Stuck in reset: the first wait gives up.
		{SFTRST, 1, -ETIMEDOUT, SFTRST, 0},
		{SFTRST | CLKGATE, 0, -ETIMEDOUT, SFTRST, 0},
	};
	for (const auto &c : cases) {
		alignas(16) uint32_t reg[4] = {c.value, 0, 0, 0};
		test::capture_start();
		uint64_t start = vexmoor::get_time_ns();
		EXPECT_EQ(vexmoor::mxs_reset_block(reg, c.just_enable), c.result) << std::hex << c.value;
		EXPECT_EQ(reg[0], c.value);
		EXPECT_EQ(reg[1], c.last_set) << std::hex << c.value;
		EXPECT_EQ(reg[2], c.last_clear) << std::hex << c.value;
		EXPECT_EQ(reg[3], 0u) << "the toggle alias is never used";
		if (c.result) {
			EXPECT_EQ(test::captured(), timeout_message(reg));
			uint64_t waited = vexmoor::get_time_ns() - start;
			EXPECT_GE(waited, 10 * vexmoor::MSECOND);
			EXPECT_LT(waited, 11 * vexmoor::MSECOND);
		} else {
			EXPECT_EQ(test::captured(), "");
		}
	}
}

TEST_F(soc_reset_block, a_full_reset_goes_into_reset_and_out_again)
{
	// A block's control register in the SoC's register space, which logs
	// every write and gates its clock a few reads after entering reset.
	using log = std::vector<std::string>;
	struct {
		uint32_t initial;
		int just_enable;
		log writes;
	} const cases[] = {
		{SFTRST | CLKGATE, 0, {"clr SFTRST", "clr CLKGATE", "set SFTRST", "clr SFTRST", "clr CLKGATE"}},
		{SFTRST | CLKGATE, 1, {"clr SFTRST", "clr CLKGATE", "clr SFTRST", "clr CLKGATE"}},
		{0, 0, {"clr SFTRST", "clr CLKGATE", "set SFTRST", "clr SFTRST", "clr CLKGATE"}},
	};
	for (const auto &c : cases) {
		sim::reset_ctrl ctrl;
		ctrl.value = c.initial;
		ctrl.logging = true;
		sim::model_ptr block = sim::make_reset_block_model(0x8000c000, &ctrl);
		EXPECT_EQ(vexmoor::mxs_reset_block(vexmoor::IOMEM(0x8000c000), c.just_enable), 0);
		EXPECT_EQ(ctrl.log, c.writes);
		EXPECT_EQ(ctrl.value, 0u);
	}
	EXPECT_EQ(test::captured(), "");
}

} // namespace
