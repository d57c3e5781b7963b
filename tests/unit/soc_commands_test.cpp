// The gpio commands over the simulated pin controller (results, usage
// errors, number bases, numbers beyond the banks) and reset with and
// without shutting the devices down first.
#include "errno.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "cmd_runner.h"
#include "console_capture.h"
#include "driver.h"
#include "sim/clkctrl.h"
#include "sim/pinctrl.h"
#include "sim_fixture.h"

TEST_COMMAND(gpio_get_value);
TEST_COMMAND(gpio_set_value);
TEST_COMMAND(gpio_direction_input);
TEST_COMMAND(gpio_direction_output);
TEST_COMMAND(reset);

namespace {

using test::run_cmd;

// Runs the commands against a model of the pin controller. The fixture keeps the model's own type,
// so that a test can look at a line's output state, or set its outside level, without going
// through the commands under test.
class soc_commands : public test::sim_board {
protected:
	void SetUp() override
	{
		sim_board::SetUp();
		pinctrl_ = sim::make_pinctrl_model();
		test::capture_start();
	}

	std::unique_ptr<sim::pinctrl> pinctrl_;
};

TEST_F(soc_commands, too_few_arguments_are_usage_errors)
{
	EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_get_value, {"gpio_get_value"}), 2);
	EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_direction_input, {"gpio_direction_input"}), 2);
	// These two need a value after the line number, so a line alone is still a usage error. Status
	// 2 means wrong usage; a bad line number gives 1.
	EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_set_value, {"gpio_set_value", "5"}), 2);
	EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_direction_output, {"gpio_direction_output", "5"}), 2);
}

TEST_F(soc_commands, numbers_take_their_base_from_their_prefix)
{
	// 97 is written in three bases: 0x61 = 6 * 16 + 1 and 0141 = 64 + 32 + 1. 010 is octal 8, not
	// ten, and 159 is the last valid line.
	struct {
		const char *text;
		unsigned gpio;
	} const cases[] = {{"97", 97}, {"0x61", 97}, {"0141", 97}, {"010", 8}, {"0", 0}, {"159", 159}};
	for (const auto &c : cases) {
		ASSERT_EQ(run_cmd(__vexmoor_cmd_gpio_direction_output, {"gpio_direction_output", c.text, "1"}), 0)
			<< c.text;
		EXPECT_TRUE(pinctrl_->output_enabled(c.gpio)) << c.text;
		EXPECT_TRUE(pinctrl_->output_value(c.gpio)) << c.text;
		// The command's exit status is the level of the line, so 1 here means high, not failure.
		EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_get_value, {"gpio_get_value", c.text}), 1) << c.text;
		EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_set_value, {"gpio_set_value", c.text, "0"}), 0) << c.text;
		EXPECT_FALSE(pinctrl_->output_value(c.gpio)) << c.text;
		EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_get_value, {"gpio_get_value", c.text}), 0) << c.text;
		// 0x10 has its lowest bit clear, so keeping only that bit of the value would drive the
		// line low.
		EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_set_value, {"gpio_set_value", c.text, "0x10"}), 0) << c.text;
		EXPECT_TRUE(pinctrl_->output_value(c.gpio)) << c.text << ": any non-zero value is high";
		// Ends each pass with the line as an input again, so the next spelling of 97 has to enable
		// the output itself.
		EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_direction_input, {"gpio_direction_input", c.text}), 0) << c.text;
		EXPECT_FALSE(pinctrl_->output_enabled(c.gpio)) << c.text;
	}
	// Covers the whole loop: commands that succeed print nothing.
	EXPECT_EQ(test::captured(), "");
}

TEST_F(soc_commands, an_input_reads_the_level_outside)
{
	ASSERT_EQ(run_cmd(__vexmoor_cmd_gpio_direction_input, {"gpio_direction_input", "40"}), 0);
	pinctrl_->set_level(40, true);
	EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_get_value, {"gpio_get_value", "40"}), 1);
	pinctrl_->set_level(40, false);
	EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_get_value, {"gpio_get_value", "40"}), 0);
}

TEST_F(soc_commands, lines_beyond_the_banks_are_refused)
{
	// 0x100000005 would be line 5 if cut to 32 bits; any write beyond the
	// banks would stop the run on a register the pin controller lacks.
	for (const char *text : {"160", "0xa0", "1000", "0x100000005", "99999999999999999999"}) {
		// Restarted for each group of commands, because the comparison below is with the whole
		// captured text.
		test::capture_start();
		EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_direction_output, {"gpio_direction_output", text, "1"}), 1) << text;
		EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_direction_input, {"gpio_direction_input", text}), 1) << text;
		EXPECT_EQ(test::captured(), std::string("gpio_direction_output: invalid gpio ") + text +
						    "\ngpio_direction_input: invalid gpio " + text + "\n");
		test::capture_start();
		EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_set_value, {"gpio_set_value", text, "1"}), 1) << text;
		EXPECT_EQ(test::captured(), std::string("gpio_set_value: invalid gpio ") + text + "\n");
		test::capture_start();
		// Status 1 is also what a high line returns; only the message checked next tells a refusal
		// from a level.
		EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_get_value, {"gpio_get_value", text}), 1) << text;
		EXPECT_EQ(test::captured(), std::string("gpio_get_value: invalid gpio ") + text + "\n");
	}
	// Words that are no whole number are refused, not read as line 0.
	for (const char *text : {"-1", "abc", "12x", "", "0x"}) {
		test::capture_start();
		EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_direction_input, {"gpio_direction_input", text}), 1) << text;
		EXPECT_EQ(run_cmd(__vexmoor_cmd_gpio_get_value, {"gpio_get_value", text}), 1) << text;
		EXPECT_EQ(test::captured(), std::string("gpio_direction_input: invalid gpio ") + text +
						    "\ngpio_get_value: invalid gpio " + text + "\n");
	}
	EXPECT_FALSE(pinctrl_->output_enabled(5));
	EXPECT_FALSE(pinctrl_->output_value(5));
	EXPECT_FALSE(pinctrl_->output_enabled(0));
}

// reset: the chip's reset bit ends the process (in the simulation the
// supervisor starts a fresh board); a device's remove shows the shutdown.
int remove_count;

void test_remove(vexmoor::device_d *)
{
	// Written to stderr because that is the stream EXPECT_EXIT matches, where the order of this
	// line and "chip reset" shows the order of events.
	std::fputs("device shut down\n", stderr);
	remove_count++;
}

// Returning 0 accepts the device, so that the driver has one to remove at shutdown.
int test_probe(vexmoor::device_d *)
{
	return 0;
}

vexmoor::driver_d reset_test_driver = {
	.name = "reset-test",
	.probe = test_probe,
	.remove = test_remove,
};

// Ties a test device and the clock controller's reset bit to messages on stderr, so that a reset
// run in a child process can be judged by its exit status and its text.
class soc_reset_command : public test::sim_board {
protected:
	void SetUp() override
	{
		sim_board::SetUp();
		// SetUp runs before each test, but the driver and device stay registered for the life of
		// the process, so they are added only the first time.
		static bool registered;
		if (!registered) {
			registered = true;
			ASSERT_EQ(vexmoor::platform_driver_register(&reset_test_driver), 0);
			ASSERT_NE(vexmoor::add_generic_device("reset-test", vexmoor::DEVICE_ID_SOLE, nullptr, 0, 0, 0,
							      nullptr),
				  nullptr);
		}
		clkctrl_ = sim::make_clkctrl_model();
		// Stands in for the supervisor's reset. The status 42 shows that the process ended here
		// and not elsewhere, and std::_Exit leaves without running exit handlers, which could add
		// output.
		clkctrl_->set_reset_handler([] {
			std::fputs("chip reset\n", stderr);
			std::_Exit(42);
		});
	}

	void TearDown() override
	{
		// Dropped by hand because the member would otherwise live until the fixture is destroyed,
		// after the board has been torn down.
		clkctrl_.reset();
		sim_board::TearDown();
	}

	std::unique_ptr<sim::clkctrl> clkctrl_;
};

TEST_F(soc_reset_command, reset_shuts_the_devices_down_first)
{
	// The pattern is anchored at both ends, so it fails if either line is absent, doubled or out
	// of order.
	EXPECT_EXIT(run_cmd(__vexmoor_cmd_reset, {"reset"}), ::testing::ExitedWithCode(42),
		    "^device shut down\nchip reset\n$");
}

TEST_F(soc_reset_command, reset_f_resets_at_once)
{
	// With the anchors, a "device shut down" line before the reset would fail the match.
	EXPECT_EXIT(run_cmd(__vexmoor_cmd_reset, {"reset", "-f"}), ::testing::ExitedWithCode(42),
		    "^chip reset\n$");
}

TEST_F(soc_reset_command, an_unknown_option_is_a_usage_error)
{
	EXPECT_EQ(run_cmd(__vexmoor_cmd_reset, {"reset", "-x"}), 2);
	// This command runs in the test process itself. The count is still 0 after the reset tests
	// above because their children raised only their own copies.
	EXPECT_EQ(remove_count, 0);
}

} // namespace
