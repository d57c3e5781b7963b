// The board's card slot as the simulator sets it up: the card image and
// kind from the options, the SSP port at 0x80010000 clocked from the clock
// controller model's ssp0 clock, and the counters shared with the
// supervisor and printed at the end of the run.
#include <gtest/gtest.h>

#include <cstring>

#include "mci_fixture.h"
#include "sim/board.h"
#include "sim/bus.h"
#include "sim/clkctrl.h"
#include "sim/options.h"
#include "sim/sdcard.h"
#include "sim/ssp.h"
#include "sim/time.h"

namespace {

// Checks the card slot from three sides: opening a card image, the clock the port gets, and a
// whole board built from options. The board test runs two commands by writing the port's
// registers, then compares the card's counters, the simulated time and the report on standard
// error. The last test speaks the card protocol directly, without port or board, and finds the
// written block through a second card on the same file.
constexpr uint32_t SSP = sim::ssp0_base;

TEST(sim_ssp_board, a_card_image_that_is_missing_or_too_small_is_refused)
{
	std::string error;
	EXPECT_EQ(sim::make_sdcard("/nonexistent/card.img", sim::sd_kind::sdhc, error), nullptr);
	EXPECT_NE(error.find("cannot open the card image /nonexistent/card.img"), std::string::npos) << error;
	test::card_file small(1000);
	EXPECT_EQ(sim::make_sdcard(small.path().c_str(), sim::sd_kind::sdhc, error), nullptr);
	EXPECT_NE(error.find("is smaller than 512 KiB"), std::string::npos) << error;
	test::card_file fine(1024 * 1024);
	auto card = sim::make_sdcard(fine.path().c_str(), sim::sd_kind::mmc, error);
	ASSERT_NE(card, nullptr) << error;
	EXPECT_EQ(card->kind(), sim::sd_kind::mmc);
	EXPECT_EQ(card->capacity(), 1024u * 1024);
}

TEST(sim_ssp_board, the_ssp_clock_follows_the_clock_controller)
{
	std::unique_ptr<sim::clkctrl> owner = sim::make_clkctrl_model();
	sim::clkctrl &clk = *owner;
	constexpr uint32_t SSP0 = 0x090, FRAC0 = 0x1b0, CLKSEQ = 0x1d0;
	EXPECT_EQ(clk.ssp0_rate(), 0u) << "gated out of reset";
	clk.set_raw(SSP0, 4);
	EXPECT_EQ(clk.ssp0_rate(), 6000000u) << "the crystal divided by 4";
	// With bit 3 cleared the port leaves the crystal for ref_io0, which is still gated here, so
	// the rate falls to 0 although the divider stays 4.
	clk.set_raw(CLKSEQ, clk.raw(CLKSEQ) & ~(1u << 3));
	EXPECT_EQ(clk.ssp0_rate(), 0u) << "ref_io0 gated";
	// The top byte of FRAC0 belongs to ref_io0, so the other three bytes are kept. Writing 18
	// there also opens the gate.
	clk.set_raw(FRAC0, (clk.raw(FRAC0) & 0x00ffffff) | 18u << 24);
	EXPECT_EQ(clk.ssp0_rate(), 120000000u) << "480 MHz * 18 / 18, divided by 4";
	// 480 MHz * 18 / 27 is 320 MHz, and the divider of 4 makes it 80 MHz.
	clk.set_raw(FRAC0, (clk.raw(FRAC0) & 0x00ffffff) | 27u << 24);
	EXPECT_EQ(clk.ssp0_rate(), 80000000u);
}

TEST(sim_ssp_board, the_options_put_a_card_in_the_slot_whose_counters_are_printed_at_the_end)
{
	test::card_file image(4 * 1024 * 1024);
	sim::options opts;
	opts.sd_image = image.path().c_str();
	opts.sd_kind = "sd1";
	opts.sd_stats = true;
	sim::set_board_options(opts);
	std::string error;
	ASSERT_TRUE(sim::sd_stats_share(error)) << error;
	std::unique_ptr<sim::board> board = sim::make_board(opts);
	board->clocks().set_raw(0x090, 4); // ssp0: 24 MHz / 4

	sim::sdcard *card = board->card();
	ASSERT_NE(card, nullptr);
	EXPECT_EQ(card->kind(), sim::sd_kind::sd1);
	EXPECT_EQ(card->capacity(), 4u * 1024 * 1024);
	EXPECT_TRUE(card->echo_errors);

	// Command 0 by hand: out of reset, SD/MMC mode, d 2 and r 120, run.
	sim::bus_write(SSP + 0x08, 0xc0000000, 4);
	sim::bus_write(SSP + 0x80, 0x273, 4);
	// The low byte holds r - 1, so 0x77 stands for r 120. The card clock is 6 MHz / (2 * 120) = 25
	// kHz, or 40000 ns a clock.
	sim::bus_write(SSP + 0x70, 0xffff0277, 4);
	sim::bus_write(SSP + 0x10, 1u << 20, 4);
	sim::bus_write(SSP + 0x20, 0, 4);
	sim::bus_write(SSP + 0x00, (1u << 16) | (1u << 26), 4);
	uint64_t t0 = sim::now_ns();
	// Setting run starts the command. The model has finished it by the next read, so no polling
	// loop is needed.
	sim::bus_write(SSP + 0x04, 1u << 29, 4);
	EXPECT_EQ(sim::bus_read(SSP + 0x00, 4) & (1u << 29), 0u) << "done";
	EXPECT_EQ(sim::bus_read(SSP + 0x100, 4) & 0x1f210, 0u);
	EXPECT_EQ(card->stats().commands, 1u);
	EXPECT_EQ(card->stats().last_clock_hz, 25000u);
	// 48 command bits and 8 clocks more at 25 kHz.
	EXPECT_EQ(card->stats().bus_ns, 56u * 40000);
	EXPECT_GE(sim::now_ns() - t0, 56u * 40000);

	// A command the card does not take in its state: no answer, and the
	// error is told on standard error as it happens.
	sim::bus_write(SSP + 0x00, (1u << 16) | (1u << 17), 4);
	// CMD2 belongs to the ready state, but after command 0 the card is idle. The port sees silence
	// and reports it as a response timeout.
	sim::bus_write(SSP + 0x10, 2, 4);
	::testing::internal::CaptureStderr();
	sim::bus_write(SSP + 0x04, 1u << 29, 4);
	std::string told = ::testing::internal::GetCapturedStderr();
	EXPECT_EQ(told, "vexmoor-sim: sd: CMD2 in state idle\n");
	EXPECT_EQ(sim::bus_read(SSP + 0x100, 4) & (1u << 14), 1u << 14) << "response timeout";

	::testing::internal::CaptureStderr();
	sim::sd_stats_report();
	std::string report = ::testing::internal::GetCapturedStderr();
	// The command the card did not take counts twice: among the 2 commands and as the 1 protocol
	// error.
	EXPECT_NE(report.find("sd: 2 commands (0 with data), 0 blocks read, 0 blocks written, 0 refused "
			      "writes, 1 protocol errors\n"),
		  std::string::npos) << report;
	EXPECT_NE(report.find("last clock 25000 Hz"), std::string::npos) << report;
	// The board options are global to the process, so the defaults are put back for the tests that
	// follow.
	sim::set_board_options(sim::options{});
}

TEST(sim_ssp_board, what_a_card_wrote_is_there_for_the_next_board)
{
	test::card_file image(1024 * 1024);
	std::vector<uint8_t> data = test::pattern(512, 3);
	{
		std::unique_ptr<sim::sdcard> owner = sim::make_sdcard(sim::sd_kind::sdsc, image.dup_fd(), 1024 * 1024);
		sim::sdcard &first = *owner;
		// Straight through the protocol: identify, select, write block 7.
		ASSERT_EQ(first.command(0, 0, 400000).kind, sim::sd_response::none);
		ASSERT_NE(first.command(8, 0x1aa, 400000).kind, sim::sd_response::none);
		// CMD41 is an application command and needs a CMD55 directly before it each time. Its
		// answers are not looked at; the CMD2 below succeeds only if the card has left the idle
		// state.
		for (int i = 0; i < 3; i++) {
			ASSERT_NE(first.command(55, 0, 400000).kind, sim::sd_response::none);
			first.command(41, 0x40300000, 400000);
		}
		ASSERT_EQ(first.command(2, 0, 400000).kind, sim::sd_response::r136);
		// The card's address comes in the upper 16 bits of the answer, which is also where CMD7
		// expects it, so it is masked but not shifted.
		uint32_t rca = first.command(3, 0, 400000).words[0] & 0xffff0000;
		ASSERT_NE(first.command(7, rca, 400000).kind, sim::sd_response::none);
		// A standard capacity card is addressed in bytes: block 7 is 7 * 512 = 3584. A high
		// capacity card would take the 7 itself.
		ASSERT_NE(first.command(24, 7 * 512, 400000).kind, sim::sd_response::none);
		ASSERT_TRUE(first.data_begin(false, 512, 512, 1));
		first.data_write(data.data(), data.size());
		EXPECT_TRUE(first.protocol_log().empty()) << first.protocol_log().front();
	}
	std::string error;
	auto next = sim::make_sdcard(image.path().c_str(), sim::sd_kind::sdsc, error);
	ASSERT_NE(next, nullptr);
	// The first card was destroyed at the end of its block, so the data can only have come through
	// the image file.
	EXPECT_EQ(image.bytes(7 * 512, 512), data);
}

} // namespace
