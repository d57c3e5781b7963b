// Pad configuration words applied to the simulated pin controller, with
// the pad's fields read back from the model: the function, and only the
// settings a word gives, with every other pad left alone.
#include "errno.h"

#include <gtest/gtest.h>

#include "console_capture.h"
#include "mach/iomux-imx28.h"
#include "sim/bus.h"
#include "sim/pinctrl.h"
#include "sim_fixture.h"

namespace {

constexpr uint32_t PINCTRL = 0x80018000;

struct pad_fields {
	unsigned function, strength;
	bool v33, pull, doe, dout;
	bool operator==(const pad_fields &) const = default;
};

pad_fields fields(const sim::pinctrl &pins, unsigned pad)
{
	if (pad >= sim::pinctrl_gpios)
		return {pins.function(pad), 0, false, pins.pull(pad), false, false};
	return {pins.function(pad), pins.drive_strength(pad),
		pins.voltage_3v3(pad), pins.pull(pad),
		pins.output_enabled(pad), pins.output_value(pad)};
}

class soc_iomux : public test::sim_board {
protected:
	void SetUp() override
	{
		sim_board::SetUp();
		pinctrl_ = sim::make_pinctrl_model();
	}

	// Every register the words touch, to all zeros or all ones (where
	// bits exist), so that a field a word does not give shows as kept.
	static void preset(bool ones)
	{
		uint32_t v = ones ? ~0u : 0;
		for (uint32_t i = 0; i < 14; i++)
			sim::bus_write(PINCTRL + 0x100 + 0x10 * i, v, 4);
		for (uint32_t i = 0; i < 20; i++)
			sim::bus_write(PINCTRL + 0x300 + 0x10 * i, v & 0x77777777, 4);
		for (uint32_t i = 0; i < 7; i++)
			sim::bus_write(PINCTRL + 0x600 + 0x10 * i, v, 4);
		for (uint32_t i = 0; i < 5; i++) {
			sim::bus_write(PINCTRL + 0x700 + 0x10 * i, v, 4);
			sim::bus_write(PINCTRL + 0xb00 + 0x10 * i, v, 4);
		}
	}

	std::unique_ptr<sim::pinctrl> pinctrl_;
};

// Fields as the board's table describes them; -1: the word does not give
// it, so the preset stays.
struct word_case {
	uint32_t word;
	unsigned pad;
	unsigned function;
	int strength, v33, pull, doe, dout;
};

constexpr word_case board_words[] = {
	{0x10262, 98, 2, -1, -1, -1, -1, -1},   // function 2; voltage bit without "given"
	{0x1cc40, 64, 0, 0, 1, 1, -1, -1},      // drive 0, pull-up, 3.3 V
	{0x41844a, 74, 0, 0, 1, 1, -1, -1},     // keeper with value 0: pull bit set
	{0x11037c, 124, 3, -1, -1, -1, 1, 0},   // GPIO output driven to 0
	{0x41c761, 97, 3, 0, 1, 0, 0, -1},      // GPIO input, keeper with value 1: bit cleared
};

TEST_F(soc_iomux, board_words_set_only_their_fields)
{
	for (const word_case &c : board_words) {
		for (bool ones : {false, true}) {
			preset(ones);
			pad_fields untouched = fields(*pinctrl_, c.pad == 0 ? 1 : 0);
			vexmoor::imx_gpio_mode(c.word);

			auto pick = [&](int want, bool kept) { return want < 0 ? kept : want != 0; };
			pad_fields want = {
				c.function,
				c.strength < 0 ? (ones ? 3u : 0u) : static_cast<unsigned>(c.strength),
				pick(c.v33, ones),
				pick(c.pull, ones),
				pick(c.doe, ones),
				pick(c.dout, ones),
			};
			EXPECT_EQ(fields(*pinctrl_, c.pad), want) << std::hex << "word 0x" << c.word << " preset " << ones;

			for (unsigned pad = 0; pad < sim::pinctrl_gpios; pad++)
				if (pad != c.pad && !(fields(*pinctrl_, pad) == untouched)) {
					ADD_FAILURE() << std::hex << "word 0x" << c.word << " changed pad " << std::dec
						      << pad;
					break;
				}
		}
	}
}

TEST_F(soc_iomux, the_output_value_is_written_before_the_output_is_enabled)
{
	// A GPIO output word for pad 124, driven high: the line must never be
	// driven at the old low value.
	struct recorder : sim::pin_peer {
		std::vector<sim::pin_drive> seen;
		void chip_drive_changed(unsigned, sim::pin_drive d) override { seen.push_back(d); }
		bool level(unsigned, sim::pin_drive d) override { return d.value; }
	} peer;
	preset(false);
	pinctrl_->connect(124, &peer);
	peer.seen.clear();
	vexmoor::imx_gpio_mode(0x31037c);
	ASSERT_EQ(peer.seen.size(), 1u);
	EXPECT_EQ(peer.seen[0], (sim::pin_drive{true, true}));
	pinctrl_->connect(124, nullptr);
}

TEST_F(soc_iomux, a_pad_beyond_the_gpio_banks_refuses_the_gpio_function)
{
	preset(false);
	test::capture_start();
	// Pad 160 as GPIO, with drive, voltage and pull given: none of those
	// registers exists for this pad, so any write after the function's would
	// stop the run.
	vexmoor::imx_gpio_mode(0x1cfa0);
	EXPECT_EQ(test::captured(), "Cannot configure pad 160 to GPIO\n");
	EXPECT_EQ(pinctrl_->function(160), 3u) << "the function is written first";
	EXPECT_FALSE(pinctrl_->pull(160));

	// Another function on the same pad is fine, and its pull is set.
	test::capture_start();
	vexmoor::imx_gpio_mode(0x048a1);
	EXPECT_EQ(test::captured(), "");
	EXPECT_EQ(pinctrl_->function(161), 0u);
	EXPECT_TRUE(pinctrl_->pull(161));
}

} // namespace
