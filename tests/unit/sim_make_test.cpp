// Models made by their make_* functions: each instance keeps its own state
// and answers only at its own base, the host's view of one never shows
// another, a part wired to a pin controller hears only that one, a model
// (a whole board) leaves the bus when its owner lets it go, and a terminal
// is the console only while it lives.
#include <gtest/gtest.h>

#include <memory>

#include "sim/board.h"
#include "sim/bus.h"
#include "sim/clkctrl.h"
#include "sim/console.h"
#include "sim/digctl.h"
#include "sim/i2c_bus.h"
#include "sim/ocotp.h"
#include "sim/options.h"
#include "sim/pinctrl.h"
#include "sim/sdcard.h"
#include "sim/timrot.h"
#include "mci_fixture.h"  // card_file
#include "sim_fixture.h"

namespace {

// A second block of each kind, where the SoC has nothing.
constexpr uint32_t elsewhere = 0x00100000;

constexpr uint32_t MUXSEL6 = 0x160;    // pads 96 to 111
constexpr uint32_t DOUT3 = 0x730;      // GPIO lines 96 to 127
constexpr uint32_t DIN3 = 0x930;
constexpr uint32_t DOE3 = 0xb30;
constexpr uint32_t SET = 0x4;
constexpr uint32_t CLR = 0x8;

constexpr uint32_t OCOTP_CTRL_SET = 0x4;
constexpr uint32_t OCOTP_CUST0 = 0x20;
constexpr uint32_t OCOTP_BUSY = 1u << 8;
constexpr uint32_t OCOTP_RD_BANK_OPEN = 1u << 12;

constexpr uint32_t CLK_SSP0 = 0x090;

class sim_make : public test::sim_board {};

TEST_F(sim_make, two_pin_controllers_keep_their_own_pads)
{
	std::unique_ptr<sim::pinctrl> a = sim::make_pinctrl_model();
	std::unique_ptr<sim::pinctrl> b = sim::make_pinctrl_model(sim::pinctrl_base + elsewhere);
	const uint32_t base_a = sim::pinctrl_base, base_b = sim::pinctrl_base + elsewhere;

	// Line 100 driven high on a, pad 96 given to another function on b.
	sim::bus_write(base_a + DOUT3 + SET, 1u << 4, 4);
	sim::bus_write(base_a + DOE3 + SET, 1u << 4, 4);
	sim::bus_write(base_b + MUXSEL6 + CLR, 3u, 4);
	b->set_level(101, true);

	EXPECT_TRUE(a->output_enabled(100));
	EXPECT_TRUE(a->chip_drive(100).value);
	EXPECT_FALSE(b->output_enabled(100)) << "b shows a's output";
	EXPECT_EQ(a->function(96), 3u) << "a shows b's function select";
	EXPECT_EQ(b->function(96), 0u);
	EXPECT_FALSE(a->level(101)) << "a reads the level given to b's line";
	EXPECT_TRUE(b->level(101));
	EXPECT_EQ(sim::bus_read(base_a + DIN3, 4), 1u << 4);
	EXPECT_EQ(sim::bus_read(base_b + DIN3, 4), 1u << 5);
}

TEST_F(sim_make, an_i2c_bus_hears_only_the_pin_controller_it_is_made_on)
{
	std::unique_ptr<sim::pinctrl> mine = sim::make_pinctrl_model();
	std::unique_ptr<sim::pinctrl> other = sim::make_pinctrl_model(sim::pinctrl_base + elsewhere);
	std::unique_ptr<sim::i2c_bus> bus = sim::make_i2c_bus(*mine);
	EXPECT_TRUE(bus->scl());

	// SCL (line 96) pulled low on the other controller: the bus is not on it.
	sim::bus_write(sim::pinctrl_base + elsewhere + DOE3 + SET, 1u << 0, 4);
	EXPECT_FALSE(other->chip_drive(96).value);
	EXPECT_TRUE(other->chip_drive(96).driving);
	EXPECT_TRUE(bus->scl()) << "the bus follows a pin controller it is not wired to";

	sim::bus_write(sim::pinctrl_base + DOE3 + SET, 1u << 0, 4);
	EXPECT_FALSE(bus->scl()) << "the bus misses its own pin controller's drive";

	// Let go, the line reads its pull-up through the bus; with the bus gone,
	// the level the host gives it.
	sim::bus_write(sim::pinctrl_base + DOE3 + CLR, 1u << 0, 4);
	mine->set_level(96, false);
	EXPECT_TRUE(mine->level(96));
	bus.reset();
	EXPECT_FALSE(mine->level(96)) << "the line still asks a bus that is gone";
}

TEST_F(sim_make, two_fuse_controllers_keep_their_own_words)
{
	std::unique_ptr<sim::ocotp> a = sim::make_ocotp_model();
	std::unique_ptr<sim::ocotp> b = sim::make_ocotp_model(sim::ocotp_base + elsewhere);
	a->set_word(0, 0x11223344);
	b->set_word(0, 0x55667788);

	sim::bus_write(sim::ocotp_base + OCOTP_CTRL_SET, OCOTP_RD_BANK_OPEN, 4);
	EXPECT_TRUE(a->bank_open());
	EXPECT_FALSE(b->bank_open()) << "b shows a's banks";
	while (sim::bus_read(sim::ocotp_base, 4) & OCOTP_BUSY) {
	}
	EXPECT_EQ(sim::bus_read(sim::ocotp_base + OCOTP_CUST0, 4), 0x11223344u);
	EXPECT_EQ(a->word_reads(), 1u);
	EXPECT_EQ(b->word_reads(), 0u);
}

TEST_F(sim_make, two_clock_controllers_give_their_own_ssp_clock)
{
	std::unique_ptr<sim::clkctrl> a = sim::make_clkctrl_model();
	std::unique_ptr<sim::clkctrl> b = sim::make_clkctrl_model(sim::clkctrl_base + elsewhere);

	// Ungated, divided by 4 from the crystal on a; by 8 on b.
	sim::bus_write(sim::clkctrl_base + CLK_SSP0, 4, 4);
	b->set_raw(CLK_SSP0, 8);
	EXPECT_EQ(a->ssp0_rate(), 6000000u);
	EXPECT_EQ(b->ssp0_rate(), 3000000u);
	EXPECT_EQ(b->reads(CLK_SSP0), 0u);
	EXPECT_EQ(sim::bus_read(sim::clkctrl_base + CLK_SSP0, 4) & 0x1ffu, 4u);
	EXPECT_EQ(a->reads(CLK_SSP0), 1u);
	EXPECT_EQ(b->reads(CLK_SSP0), 0u) << "a read of a counted on b";
}

TEST_F(sim_make, a_model_leaves_the_bus_with_its_owner_and_comes_back_from_reset)
{
	constexpr uint32_t DOUT0 = sim::pinctrl_base + 0x700;
	{
		std::unique_ptr<sim::pinctrl> first = sim::make_pinctrl_model();
		sim::bus_write(DOUT0, 0xff, 4);
		EXPECT_EQ(sim::bus_read(DOUT0, 4), 0xffu);
	}
	EXPECT_EXIT(sim::bus_read(DOUT0, 4), ::testing::ExitedWithCode(3), "no device there");
	std::unique_ptr<sim::pinctrl> second = sim::make_pinctrl_model();
	EXPECT_EQ(sim::bus_read(DOUT0, 4), 0u) << "the second keeps the first one's outputs";
	EXPECT_EXIT(sim::make_pinctrl_model(), ::testing::ExitedWithCode(3),
		    "model pinctrl overlaps model pinctrl");
}

TEST_F(sim_make, a_board_owns_its_models_and_takes_them_all_off_the_bus)
{
	constexpr uint32_t CHIPID = sim::digctl_base + 0x310;
	constexpr uint32_t TIMER0_COUNT = sim::timrot_base + 0x70;
	test::card_file image(1024 * 1024);
	sim::options opts;
	opts.sd_image = image.path().c_str();
	opts.sd_kind = "mmc";

	for (uint32_t chip_id : {0x28000001u, 0x28000002u}) {
		opts.chip_id = chip_id;
		sim::set_board_options(opts);
		std::unique_ptr<sim::board> board = sim::make_board(opts);
		EXPECT_EQ(sim::bus_read(CHIPID, 4), chip_id);
		ASSERT_NE(board->card(), nullptr);
		EXPECT_EQ(board->card()->kind(), sim::sd_kind::mmc);
		EXPECT_EQ(board->clocks().ssp0_rate(), 0u) << "gated out of reset";
		// A model of the tests' own where the board has one: refused.
		EXPECT_EXIT(sim::make_timrot_model(), ::testing::ExitedWithCode(3), "overlaps model timrot");
	}
	EXPECT_EXIT(sim::bus_read(CHIPID, 4), ::testing::ExitedWithCode(3), "no device there");
	EXPECT_EXIT(sim::bus_read(TIMER0_COUNT, 4), ::testing::ExitedWithCode(3), "no device there");

	opts.sd_image = nullptr;
	std::unique_ptr<sim::board> empty_slot = sim::make_board(opts);
	EXPECT_EQ(empty_slot->card(), nullptr);
	sim::set_board_options(sim::options{});
}

TEST_F(sim_make, a_terminal_is_the_console_from_its_making_to_its_end)
{
	sim::console_output_byte('a');
	EXPECT_EQ(sent(), "a");
	EXPECT_EXIT(sim::make_terminal(in_[0], out_[1], false), ::testing::ExitedWithCode(3),
		    "a terminal is connected already");

	type("k");
	sim::console_output_byte('b'); // not written out: dropped with its terminal
	terminal_.reset();
	sim::console_output_byte('c');
	sim::console_flush_output();
	EXPECT_EQ(written(), "") << "output went somewhere with no terminal";
	EXPECT_EQ(sim::console_input_byte(), -1);
	EXPECT_TRUE(sim::console_input_exhausted());

	terminal_ = sim::make_terminal(in_[0], out_[1], false);
	EXPECT_EQ(sim::console_input_byte(), 'k') << "the key waits in the input for the next terminal";
	EXPECT_EQ(sent(), "") << "the new terminal writes the old one's output";
}

} // namespace
