// Cards of every simulated kind identified through the simulated SSP port
// and the "mxs_mci" driver: what devinfo shows of card and host, the
// messages of the probe, the retry through the "probe" parameter, the
// clock divider, the response order, the port's error bits, and data that
// reaches the card's file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "mci_fixture.h"
#include "sim/sdcard.h"
#include "sim/ssp.h"
#include "sim/time.h"

namespace {

using sim::sd_kind;

// Runs the card driver against a simulated card and port and compares three views of the same
// events: the driver's records, the card's counters and protocol log, and the bytes in the backing
// file. A test makes a card, sets up file contents or a response hook, and then plugs it in, which
// runs the probe; whatever the probe is to see must be in place before that. Afterwards it goes
// through the block and character devices, the host's own calls or the port's registers. The
// counters run on from the probe, so many tests note them first and compare differences.
constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t GiB = 1024 * MiB;

// Two names are easily mixed up here: card() is the driver's record of the card, while card_ is
// the simulated card itself. Comparing the two shows whether the driver understood what the card
// sent.
class sim_ssp_card : public test::ssp_slot {
protected:
	// A card ready for use behind a port that then stops answering as told.
	void plug_and_hang(sim::ssp_hang hang)
	{
		// The port hangs only after a good probe, so a failure seen later belongs to the command
		// under test and not to the identification.
		make_card(sd_kind::sdhc, 16 * MiB);
		plug();
		ASSERT_TRUE(card()->ready_for_use);
		sim::ssp_set_hang(ssp_.get(), hang);
	}

	int read_block_0()
	{
		std::vector<uint8_t> block(512);
		return vexmoor::mci_sd_read(&card()->part[0].blk, block.data(), 0, 1);
	}

	// Bit 29 of the port's first register is run. It stays set while a command is under way, until
	// the port finishes or the driver clears it.
	bool running() { return reg(0x000) & (1u << 29); }
};

std::string hex_words(const char *label, const std::array<uint32_t, 4> &w)
{
	char text[80];
	std::snprintf(text, sizeof(text), "   %s: %08X-%08X-%08X-%08X\n", label, w[0], w[1], w[2], w[3]);
	return text;
}

TEST_F(sim_ssp_card, every_kind_is_identified_with_its_version_capacity_width_and_clock)
{
	// The low byte of a version holds the major number in its upper four bits and the minor in its
	// lower four: 0x1a prints as 1.10 and 0x20 as 2.0. The two MMC rows differ in size alone, and
	// 5 GiB is what makes the second one high capacity. The write-protected card identifies just
	// like the plain sdhc card.
	struct {
		sd_kind kind;
		uint64_t size;
		unsigned version;
		int high_capacity;
		unsigned card_caps;
		unsigned bus_width;   // core's code
		unsigned port_clock;  // what the port produces
		const char *version_line;
		const char *caps_line;
	} const cases[] = {
		{sd_kind::sdhc, 64 * MiB, 0x20020, 1, 0x0a, 2, 24000000,
		 "  Attached is an SD Card (Version: 2.0)\n", "  capabilities: 4bit sd-hs \n"},
		{sd_kind::sdsc, 64 * MiB, 0x20020, 0, 0x0a, 2, 24000000,
		 "  Attached is an SD Card (Version: 2.0)\n", "  capabilities: 4bit sd-hs \n"},
		{sd_kind::sd1, 64 * MiB, 0x2001a, 0, 0x02, 2, 24000000,
		 "  Attached is an SD Card (Version: 1.10)\n", "  capabilities: 4bit \n"},
		{sd_kind::mmc, 64 * MiB, 0x10040, 0, 0x32, 3, 24000000,
		 "  Attached is a MultiMediaCard (Version: 4.0)\n", "  capabilities: 4bit mmc-hs mmc-52MHz \n"},
		{sd_kind::mmc, 5 * GiB, 0x10040, 1, 0x32, 3, 24000000,
		 "  Attached is a MultiMediaCard (Version: 4.0)\n", "  capabilities: 4bit mmc-hs mmc-52MHz \n"},
		{sd_kind::wp, 64 * MiB, 0x20020, 1, 0x0a, 2, 24000000,
		 "  Attached is an SD Card (Version: 2.0)\n", "  capabilities: 4bit sd-hs \n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(sim::sd_kind_name(c.kind) + std::string(" ") + std::to_string(c.size));
		make_card(c.kind, c.size);
		plug();
		vexmoor::mci *m = card();
		ASSERT_TRUE(m->ready_for_use);
		EXPECT_EQ(m->version, c.version);
		EXPECT_EQ(m->high_capacity, c.high_capacity);
		EXPECT_EQ(m->card_caps, c.card_caps);
		EXPECT_EQ(m->capacity, c.size);
		EXPECT_EQ(m->part[0].blk.num_blocks, static_cast<int>(c.size / 512));
		EXPECT_EQ(host_->bus_width, c.bus_width);
		// This is the clock that was asked for. The port can only divide 96 MHz by even steps here
		// and reaches 24 MHz, so the card information shows 25000000 while the host information
		// below shows port_clock.
		EXPECT_EQ(host_->clock, 25000000u);
		// Both ends must have switched to the same number of lines, so the card's own width is
		// checked beside the host's code: 3 means 8 lines, 2 means 4.
		EXPECT_EQ(card_->bus_width(), c.bus_width == 3 ? 8u : 4u);
		// The message after << is evaluated only when the check fails, that is when errors were
		// counted, so front() is not called on the empty log of a good run.
		EXPECT_EQ(card_->stats().protocol_errors, 0u) << card_->protocol_log().front();
		ASSERT_NE(disk(), nullptr);
		EXPECT_EQ(disk()->size, static_cast<vexmoor::loff_t>(c.size));

		std::string info = card_info();
		EXPECT_NE(info.find(c.version_line), std::string::npos) << info;
		// The heading is part of the searched text because the host and the card both print a
		// "capabilities" line; this one must be the host's.
		EXPECT_NE(info.find("  capabilities: 4bit 8bit \n" + std::string("Card information:\n")),
			  std::string::npos) << info;
		EXPECT_NE(info.find(std::string("  Max. transfer speed: 25000000 Hz\n") + c.caps_line),
			  std::string::npos) << info;
		EXPECT_NE(info.find("  Capacity: " + std::to_string(c.size / MiB) + " MiB\n"), std::string::npos);
		EXPECT_EQ(info.find("  High capacity card\n") != std::string::npos, c.high_capacity == 1);
		EXPECT_NE(info.find(hex_words("CID", card_->cid)), std::string::npos) << info;
		EXPECT_NE(info.find(hex_words("CSD", card_->csd)), std::string::npos) << info;

		char port[200];
		std::snprintf(port, sizeof(port),
			      " Interface\n  Min. bus clock: 400000 Hz\n  Max. bus clock: 25000000 Hz\n"
			      "  Current bus clock: %u Hz\n  Bus width: %u bit\n\n",
			      c.port_clock, c.bus_width == 3 ? 8 : 4);
		EXPECT_EQ(host_info(), port);
		// The next round plugs another card, so the devices of this one have to go first.
		remove_card_devices();
	}
}

TEST_F(sim_ssp_card, the_info_of_an_sd_card_names_its_identification_fields)
{
	make_card(sd_kind::sdhc, 64 * MiB);
	plug();
	// The whole text is compared, so an extra, missing or moved line fails the test too.
	std::string expected = "Host information:\n"
			       "  current clock: 25000000\n"
			       "  current buswidth: 4\n"
			       "  capabilities: 4bit 8bit \n"
			       "Card information:\n"
			       "  Attached is an SD Card (Version: 2.0)\n"
			       "  Capacity: 64 MiB\n"
			       "  High capacity card\n" +
			       hex_words("CID", card_->cid) + hex_words("CSD", card_->csd) +
			       "  Max. transfer speed: 25000000 Hz\n"
			       "  capabilities: 4bit sd-hs \n"
			       "  Manufacturer ID: 5A\n"
			       "  OEM/Application ID: 5658\n"
			       "  Product name: 'SIMHC'\n"
			       "  Product revision: 1.3\n"
			       "  Serial no: 195939070\n"
			       "  Manufacturing date: 11.2026\n";
	EXPECT_EQ(card_info(), expected);
}

TEST_F(sim_ssp_card, the_info_of_a_multimediacard_uses_its_own_field_layout)
{
	make_card(sd_kind::mmc, 64 * MiB);
	plug();
	std::string info = card_info();
	// These lines are looked up one by one, so their order is not checked here.
	for (const char *line : {"  current buswidth: 8\n", "  Manufacturer ID: 15\n",
				 "  OEM/Application ID: 0156\n", "  Product name: 'VXMMC'\n",
				 "  Product revision: 3.4\n", "  Serial no: 305441741\n",
				 "  Manufacturing date: 9.2009\n"})
		EXPECT_NE(info.find(line), std::string::npos) << line << " in\n" << info;
}

TEST_F(sim_ssp_card, the_probe_announces_the_card_and_its_block_device_and_parses_the_table)
{
	make_card(sd_kind::sdhc, 64 * MiB);
	// The table must be in the file before plug(), because the probe is what reads it.
	file_->put(0, test::dos_table(2048, 8192));
	plug();
	std::string name = card()->cdevname;
	std::string out = test::captured();
	std::string card_name = vexmoor::dev_name(&card()->dev);
	std::string host_name = vexmoor::dev_name(host_dev_);
	EXPECT_NE(out.find("mxs_mci " + host_name + ": registered as " + card_name + "\n"),
		  std::string::npos) << out;
	EXPECT_NE(out.find(card_name + ": registered " + name + "\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("No partition table found"), std::string::npos) << out;
	vexmoor::cdev *part = vexmoor::cdev_by_name((name + ".0").c_str());
	ASSERT_NE(part, nullptr) << out;
	// The table counts in blocks of 512 bytes: the partition starts at 1 MiB and is 4 MiB long.
	EXPECT_EQ(part->offset, 2048 * 512);
	EXPECT_EQ(part->size, 8192 * 512);
}

TEST_F(sim_ssp_card, a_card_whose_table_cannot_be_read_says_so_and_stays_usable)
{
	make_card(sd_kind::sdsc, 8 * MiB);
	// The first read, that of the table, gets no answer.
	card_->response_hook = [this](unsigned index, sim::sd_response &r) {
		// The card has already counted the command when the hook runs, so 1 means the first CMD18.
		// Later multi-block reads pass unchanged, which is why the card stays usable. An empty
		// response looks like silence to the port.
		if (index == 18 && card_->stats().per_command[18] == 1)
			r = sim::sd_response{};
	};
	plug();
	ASSERT_TRUE(card()->ready_for_use);
	std::string card_name = vexmoor::dev_name(&card()->dev);
	EXPECT_NE(test::captured().find(card_name + ": No partition table found\n"), std::string::npos)
		<< test::captured();
	EXPECT_EQ(vexmoor::cdev_by_name((std::string(card()->cdevname) + ".0").c_str()), nullptr);
	// The byte starts as 1 and the fresh card file holds zeros, so a 0 afterwards shows that the
	// read really filled it, here at the last byte of the card.
	uint8_t byte = 1;
	EXPECT_EQ(vexmoor::cdev_read(disk(), &byte, 1, 8 * MiB - 1, 0), 1);
	EXPECT_EQ(byte, 0);
}

TEST_F(sim_ssp_card, an_empty_slot_fails_and_stops_the_clock_until_a_card_is_inserted_and_probed)
{
	plug();
	ASSERT_NE(card(), nullptr);
	EXPECT_FALSE(card()->ready_for_use);
	EXPECT_EQ(host_->clock, 0u);
	EXPECT_NE(host_info().find("  Current bus clock: 0 Hz\n"), std::string::npos);
	EXPECT_EQ(card_info(), " No information available:\n  MCI card not probed yet\n");
	EXPECT_EQ(set_probe("1"), -ETIMEDOUT) << "nothing answers";
	// A failed probe leaves the parameter at 0, so setting it to 1 again later makes a new
	// attempt.
	EXPECT_STREQ(vexmoor::dev_get_param(&card()->dev, "probe"), "0");

	// Inserting a card starts nothing by itself; the driver learns of it when the parameter is set
	// to 1.
	insert(sd_kind::sdhc, 16 * MiB);
	EXPECT_EQ(set_probe("0"), 0);
	EXPECT_FALSE(card()->ready_for_use) << "0 does not probe";
	EXPECT_EQ(set_probe("1"), 0);
	EXPECT_TRUE(card()->ready_for_use);
	EXPECT_STREQ(vexmoor::dev_get_param(&card()->dev, "probe"), "1");
	ASSERT_NE(disk(), nullptr);
	EXPECT_EQ(disk()->size, static_cast<vexmoor::loff_t>(16 * MiB));

	// A ready card is not probed again, by the parameter or by detect.
	uint64_t commands = card_->stats().commands;
	EXPECT_EQ(set_probe("1"), 0);
	EXPECT_EQ(card()->dev.detect(&card()->dev), 0);
	EXPECT_EQ(card_->stats().commands, commands);
}

TEST_F(sim_ssp_card, a_card_that_never_powers_up_fails_after_1001_attempts)
{
	make_card(sd_kind::stuck, 16 * MiB);
	plug();
	EXPECT_FALSE(card()->ready_for_use);
	EXPECT_EQ(card_->stats().per_command[41], 1001u);
	// Every CMD41 needs its own CMD55, so both counters show the same number of attempts.
	EXPECT_EQ(card_->stats().per_command[55], 1001u);
	EXPECT_EQ(host_->clock, 0u);
	EXPECT_EQ(set_probe("1"), -ENODEV);
	// The counters are not reset between probes: the second one adds another full 1001 attempts.
	EXPECT_EQ(card_->stats().per_command[41], 2002u);
}

TEST_F(sim_ssp_card, the_port_divides_its_clock_as_the_table_says)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	plug();
	// R is 96 MHz and D is R / wanted, rounded to the nearest whole number. With d 2, r is (D + 1)
	// / 2 in whole numbers, and the port makes R / (d * r). For 13 MHz, 7.38 becomes D 7, r is 4
	// and the clock 96 / 8 = 12 MHz; for 25 MHz, 3.84 becomes D 4, r is 2 and the clock 24 MHz.
	struct {
		unsigned wanted;
		uint32_t timing_low;  // divide << 8 | rate - 1, 0 when unchanged
		unsigned produced;
	} const cases[] = {
		{400000, 0x0277, 400000},       // D 240: d 2, r 120
		{25000000, 0x0201, 24000000},   // D 4: d 2, r 2
		{48000000, 0x0200, 48000000},   // D 2: d 2, r 1
		{1476, 0xfeff, 1476},           // the default f_min, R / 65024: d 254, r 256
		{20000000, 0x0202, 16000000},   // D 5: r rounds (5 + 1) / 2 = 3
		{13000000, 0x0203, 12000000},   // D 7: r rounds (7 + 1) / 2 = 4
		{1000, 0, 0},                    // beyond d 254, r 256
		{200000000, 0x0200, 48000000},  // above twice the clock: D 0, r held at 1
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.wanted);
		// The register is noted before the call so that the refused clock can be shown to leave it
		// alone.
		uint32_t before = reg(0x70);
		test::capture_start();
		vexmoor::mci_ios ios = {.clock = c.wanted, .bus_width = 0, .timing = 0};
		host_->set_ios(host_, &ios);
		uint32_t timing = reg(0x70);
		EXPECT_EQ(timing >> 16, 0xffffu) << "the timeout field is kept";
		if (c.timing_low) {
			EXPECT_EQ(timing & 0xffff, c.timing_low);
			EXPECT_EQ(test::captured(), "");
		} else {
			EXPECT_EQ(timing, before) << "the divider stays";
			char msg[80];
			std::snprintf(msg, sizeof(msg), "mxs_mci %s: Cannot set clock to %u Hz\n",
				      vexmoor::dev_name(host_dev_), c.wanted);
			EXPECT_EQ(test::captured(), msg);
		}
		// For the refused 1000 Hz the driver reports 0 Hz, although the divider register still
		// holds the setting of the row before.
		EXPECT_NE(host_info().find("  Current bus clock: " + std::to_string(c.produced) + " Hz\n"),
			  std::string::npos);
	}
	// Bus width code 1 is no code: nothing changes, not even the clock.
	vexmoor::mci_ios ios = {.clock = 400000, .bus_width = 0, .timing = 0};
	// This sets a known state, 400 kHz on one line. The next request asks for another clock as
	// well as width code 1, so a partly applied request would show.
	host_->set_ios(host_, &ios);
	uint32_t timing = reg(0x70);
	ios = {.clock = 25000000, .bus_width = 1, .timing = 0};
	host_->set_ios(host_, &ios);
	EXPECT_EQ(reg(0x70), timing);
	EXPECT_NE(host_info().find("  Current bus clock: 400000 Hz\n  Bus width: 1 bit\n"), std::string::npos);
	// A clock of 0 only records it.
	ios = {.clock = 0, .bus_width = 2, .timing = 0};
	// The width is still taken: the information changes to 4 bit, while the divider register keeps
	// its setting for 400 kHz.
	host_->set_ios(host_, &ios);
	EXPECT_EQ(reg(0x70), timing);
	EXPECT_NE(host_info().find("  Current bus clock: 0 Hz\n  Bus width: 4 bit\n"), std::string::npos);
}

TEST_F(sim_ssp_card, long_responses_come_back_most_significant_word_first)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	plug();
	// Word 0 is the most significant on both sides. A driver that copied the port's response
	// registers in the opposite order would have the card's word 3 here.
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(card()->cid[i], card_->cid[i]) << i;
		EXPECT_EQ(card()->csd[i], card_->csd[i]) << i;
	}
	// And the fields read from them: C_SIZE and the name's first letter.
	EXPECT_EQ(card()->capacity, 16 * MiB);
	EXPECT_EQ(card()->cid[0] & 0xff, static_cast<unsigned>('S'));
}

TEST_F(sim_ssp_card, the_port_reports_timeouts_crc_and_response_errors)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	plug();
	ASSERT_TRUE(card()->ready_for_use);
	vexmoor::mci_cmd cmd = {.cmdidx = 9, .resp_type = vexmoor::MMC_RSP_R1,
				.cmdarg = static_cast<uint32_t>(card()->rca) << 16, .response = {}};
	// Deselected, the card is in stand-by, where it sends its CSD: a long
	// answer to a command the port waits for a short one for.
	vexmoor::mci_cmd deselect = {.cmdidx = 7, .resp_type = vexmoor::MMC_RSP_R1b, .cmdarg = 0,
				     .response = {}};
	// The argument 0 is not this card's address, so the card is deselected and keeps silent. The
	// timeout is the expected outcome, and the deselection has still happened.
	EXPECT_EQ(host_->send_cmd(host_, &deselect, nullptr), -ETIMEDOUT) << "no answer to a deselect";
	EXPECT_EQ(host_->send_cmd(host_, &cmd, nullptr), -EIO);
	// The same command with the long response type now fits the answer, so the error came from the
	// expected length and not from the card.
	cmd.resp_type = vexmoor::MMC_RSP_R2;
	EXPECT_EQ(host_->send_cmd(host_, &cmd, nullptr), 0);
	EXPECT_EQ(cmd.response[0], card_->csd[0]);
	EXPECT_EQ(cmd.response[3], card_->csd[3]);

	// Back to idle: the operating condition answer carries no CRC, so the
	// port flags it when asked to check one.
	vexmoor::mci_cmd idle = {.cmdidx = 0, .resp_type = 0, .cmdarg = 0, .response = {}};
	EXPECT_EQ(host_->send_cmd(host_, &idle, nullptr), 0);
	// After command 0 the card is back at the start of its identification, so the port returns to
	// 400 kHz and one line as well.
	vexmoor::mci_ios ios = {.clock = 400000, .bus_width = 0, .timing = 0};
	host_->set_ios(host_, &ios);
	vexmoor::mci_cmd app = {.cmdidx = 55, .resp_type = vexmoor::MMC_RSP_R1, .cmdarg = 0, .response = {}};
	vexmoor::mci_cmd op = {.cmdidx = 41, .resp_type = vexmoor::MMC_RSP_R1, .cmdarg = 0x300000,
			       .response = {}};
	EXPECT_EQ(host_->send_cmd(host_, &app, nullptr), 0);
	EXPECT_EQ(host_->send_cmd(host_, &op, nullptr), -EILSEQ);
	// The R3 type does not ask for a CRC check, so the same answer is now accepted. CMD55 is sent
	// again because it covers only the one command after it.
	op.resp_type = vexmoor::MMC_RSP_R3;
	EXPECT_EQ(host_->send_cmd(host_, &app, nullptr), 0);
	EXPECT_EQ(host_->send_cmd(host_, &op, nullptr), 0);
	// The mask covers bits 15 to 23, the card's voltage window from 2.7 to 3.6 V.
	EXPECT_EQ(op.response[0] & 0xff8000, 0xff8000u);
}

// A port that stops answering: the driver's waits end with -ETIMEDOUT, the
// command is stopped, and the port serves the next command once it
// answers again. Without a bound, each of these reads spins for ever.
TEST_F(sim_ssp_card, a_command_that_never_ends_times_out_and_is_stopped)
{
	plug_and_hang(sim::ssp_hang::command);
	// Setting the block length is a command without data; read_block_0 below takes the path with
	// data. Both waits need their own bound.
	vexmoor::mci_cmd blocklen = {.cmdidx = 16, .resp_type = vexmoor::MMC_RSP_R1, .cmdarg = 512,
				     .response = {}};
	EXPECT_EQ(host_->send_cmd(host_, &blocklen, nullptr), -ETIMEDOUT);
	EXPECT_FALSE(running()) << "run is cleared after the time-out";
	EXPECT_EQ(read_block_0(), -ETIMEDOUT);
	EXPECT_FALSE(running());

	sim::ssp_set_hang(ssp_.get(), sim::ssp_hang::none);
	// The same two requests now succeed without a new probe, so the time-outs left neither the
	// driver nor the port stuck.
	EXPECT_EQ(host_->send_cmd(host_, &blocklen, nullptr), 0);
	EXPECT_EQ(read_block_0(), 0);
}

TEST_F(sim_ssp_card, a_read_whose_fifo_never_fills_times_out_and_is_stopped)
{
	plug_and_hang(sim::ssp_hang::data);
	EXPECT_EQ(read_block_0(), -ETIMEDOUT);
	EXPECT_FALSE(running()) << "run is cleared after the time-out";
	// This has to be an ASSERT: calling back() on an empty log would be undefined.
	ASSERT_FALSE(card_->protocol_log().empty());
	// The card notes a data phase that is cut off, so an entry in the log is expected here, unlike
	// in most other tests.
	EXPECT_NE(card_->protocol_log().back().find("data phase stopped by clearing run"), std::string::npos)
		<< card_->protocol_log().back();

	sim::ssp_set_hang(ssp_.get(), sim::ssp_hang::none);
	EXPECT_EQ(read_block_0(), 0);
}

TEST_F(sim_ssp_card, a_command_without_response_kind_or_data_takes_the_path_without_data)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	plug();
	uint8_t buf[512];
	vexmoor::mci_data data = {.dest = buf, .flags = vexmoor::MMC_DATA_READ, .blocks = 1, .blocksize = 512};
	// Set block length with kind 0 and a data phase: no data moves, and
	// eight clocks follow the command as for any command without response.
	vexmoor::mci_cmd cmd = {.cmdidx = 16, .resp_type = 0, .cmdarg = 512, .response = {}};
	// The register is noted first because it must come out unchanged: without a data phase the
	// driver does not program a transfer.
	uint32_t xfer = reg(0x30);
	EXPECT_EQ(host_->send_cmd(host_, &cmd, &data), 0);
	EXPECT_EQ(reg(0x00) & ((1u << 24) | (1u << 25) | (1u << 17)), 0u);
	// Bit 20 beside the command number asks for the eight extra clocks. With a response type, as
	// further down, the register holds the bare 16.
	EXPECT_EQ(reg(0x10), 16u | 1u << 20);
	EXPECT_EQ(reg(0x30), xfer);

	// A response and no data phase: the same path, with the response.
	cmd.resp_type = vexmoor::MMC_RSP_R1;
	EXPECT_EQ(host_->send_cmd(host_, &cmd, nullptr), 0);
	EXPECT_EQ(reg(0x10), 16u);
	EXPECT_EQ(reg(0x00) & (1u << 17), 1u << 17);
	// Bits 9 to 12 of the card status hold its current state, and 4 is the transfer state.
	EXPECT_EQ((cmd.response[0] >> 9) & 0xf, 4u) << "the card answers in its transfer state";
}

TEST_F(sim_ssp_card, a_length_that_is_not_whole_words_is_refused_without_moving_data)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	plug();
	uint8_t buf[8] = {};
	// Data moves through the port in words of 4 bytes, and 6 bytes do not divide into them.
	vexmoor::mci_data data = {.dest = buf, .flags = vexmoor::MMC_DATA_READ, .blocks = 1, .blocksize = 6};
	uint64_t blocks_read = card_->stats().blocks_read;
	vexmoor::mci_cmd cmd = {.cmdidx = 17, .resp_type = vexmoor::MMC_RSP_R1, .cmdarg = 0, .response = {}};
	EXPECT_EQ(host_->send_cmd(host_, &cmd, &data), -EINVAL);
	EXPECT_EQ(card_->stats().blocks_read, blocks_read);
	EXPECT_EQ(reg(0x00) & (1u << 29), 0u) << "run is cleared";
	// The card still works for proper blocks.
	uint8_t block[512];
	EXPECT_EQ(vexmoor::mci_sd_read(&card()->part[0].blk, block, 3, 1), 0);
}

TEST_F(sim_ssp_card, reads_and_writes_reach_the_card_file)
{
	make_card(sd_kind::sdsc, 16 * MiB);
	std::vector<uint8_t> original = test::pattern(3 * 65536, 1);
	file_->put(65536, original);
	plug();
	std::vector<uint8_t> got(original.size());
	ASSERT_EQ(vexmoor::cdev_read(disk(), got.data(), got.size(), 65536, 0),
		  static_cast<ssize_t>(got.size()));
	EXPECT_EQ(got, original);

	// Neither end lies on a block boundary: the write starts 488 bytes into block 1 and ends 344
	// bytes into block 138. The bytes around it in those two blocks have to be read and merged.
	std::vector<uint8_t> data = test::pattern(70000, 2);
	ASSERT_EQ(vexmoor::cdev_write(disk(), data.data(), data.size(), 1000, 0),
		  static_cast<ssize_t>(data.size()));
	// A write may stay in the block cache, so the file is compared only after the flush.
	ASSERT_EQ(vexmoor::cdev_flush(disk()), 0);
	EXPECT_EQ(file_->bytes(1000, data.size()), data);
	EXPECT_EQ(card_->stats().protocol_errors, 0u);
}

TEST_F(sim_ssp_card, a_card_of_more_than_4_gib_is_read_and_written_above_4_gib)
{
	make_card(sd_kind::sdhc, 5 * GiB);
	plug();
	ASSERT_TRUE(card()->ready_for_use);
	EXPECT_EQ(disk()->size, static_cast<vexmoor::loff_t>(5 * GiB));
	// The offset needs more than 32 bits and lies 57 bytes into a block, so the write must also
	// merge its first and last block. Cut to 32 bits it would become 12345.
	const uint64_t where = 4 * GiB + 12345;
	std::vector<uint8_t> old = test::pattern(4096, 3);
	// These are the last 4096 bytes of the card, so the read also ends exactly at the device's
	// end.
	file_->put(5 * GiB - 4096, old);
	std::vector<uint8_t> got(4096);
	ASSERT_EQ(vexmoor::cdev_read(disk(), got.data(), got.size(), 5 * GiB - 4096, 0), 4096);
	EXPECT_EQ(got, old);

	std::vector<uint8_t> data = test::pattern(4096, 4);
	ASSERT_EQ(vexmoor::cdev_write(disk(), data.data(), data.size(), where, 0), 4096);
	ASSERT_EQ(vexmoor::cdev_flush(disk()), 0);
	EXPECT_EQ(file_->bytes(where, data.size()), data);
	EXPECT_EQ(file_->bytes(where - 12345, 512), std::vector<uint8_t>(512, 0)) << "not written at 4 GiB less";
	EXPECT_EQ(card_->stats().protocol_errors, 0u);
}

TEST_F(sim_ssp_card, a_card_beyond_31_bit_block_numbers_is_limited_with_a_message)
{
	// 1536 GiB are 3221225472 blocks of 512 bytes, more than the 2147483647 an int can hold.
	make_card(sd_kind::sdhc, 1536 * GiB);
	plug();
	ASSERT_TRUE(card()->ready_for_use);
	EXPECT_NE(test::captured().find("Limiting card size due to 31 bit contraints\n"), std::string::npos);
	// The capacity keeps the real size; the limit applies to the block count of the device alone.
	EXPECT_EQ(card()->capacity, 1536 * GiB);
	EXPECT_EQ(card()->part[0].blk.num_blocks, 0x7fffffff);
	EXPECT_NE(card_info().find("  Capacity: 1572864 MiB\n"), std::string::npos);
	uint8_t block[512];
	// With 0x7fffffff blocks the last valid number is 0x7ffffffe; the next one is refused.
	EXPECT_EQ(vexmoor::mci_sd_read(&card()->part[0].blk, block, 0x7ffffffe, 1), 0);
	EXPECT_EQ(vexmoor::mci_sd_read(&card()->part[0].blk, block, 0x7fffffff, 1), -EINVAL);
}

TEST_F(sim_ssp_card, a_standard_capacity_card_of_1024_byte_blocks_counts_them_for_its_capacity)
{
	// The CSD of a standard capacity card can count at most 4096 * 512 blocks. With 512-byte
	// blocks that is 1 GiB, so a 2 GiB card has to count in units of 2^10 = 1024 bytes.
	make_card(sd_kind::sdsc, 2 * GiB);
	plug();
	ASSERT_TRUE(card()->ready_for_use);
	EXPECT_EQ((card()->csd[1] >> 16) & 0xf, 10u) << "READ_BL_LEN";
	// The driver still transfers 512 bytes at a time; the larger unit serves to work out the
	// capacity.
	EXPECT_EQ(card()->read_bl_len, 512u);
	EXPECT_EQ(card()->capacity, 2 * GiB);
	uint8_t block[512];
	EXPECT_EQ(vexmoor::mci_sd_read(&card()->part[0].blk, block, static_cast<int>(2 * GiB / 512 - 1), 1), 0);
	EXPECT_EQ(card_->stats().protocol_errors, 0u);
}

TEST_F(sim_ssp_card, a_write_protected_card_refuses_writes_and_keeps_its_contents)
{
	make_card(sd_kind::wp, 16 * MiB);
	std::vector<uint8_t> original = test::pattern(512, 5);
	file_->put(512, original);
	plug();
	std::vector<uint8_t> data = test::pattern(512, 6);
	EXPECT_EQ(vexmoor::mci_sd_write(&card()->part[0].blk, data.data(), 1, 1), -EIO);
	// The character device reports the full 512 bytes because the data has only reached the cache.
	// The card's refusal comes out at the flush, so a caller who skips the flush does not learn of
	// it.
	ASSERT_EQ(vexmoor::cdev_write(disk(), data.data(), data.size(), 512, 0), 512);
	EXPECT_LT(vexmoor::cdev_flush(disk()), 0);
	EXPECT_EQ(file_->bytes(512, 512), original);
	// One refusal comes from the direct write and at least one from the flush.
	EXPECT_GE(card_->stats().refused_writes, 2u);
	EXPECT_EQ(card_->stats().blocks_written, 0u);
	EXPECT_EQ(card_->stats().protocol_errors, 0u) << "a refusal is the card's rule, not the driver's fault";
	EXPECT_EQ(card_->protocol_log().front(), "CMD24 refused: the card is write-protected");
	// Reads still work.
	std::vector<uint8_t> got(512);
	EXPECT_EQ(vexmoor::mci_sd_read(&card()->part[0].blk, got.data(), 1, 1), 0);
	EXPECT_EQ(got, original);
}

TEST_F(sim_ssp_card, an_unaligned_multi_block_write_is_bounced_block_by_block)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	plug();
	// The extra byte lets the data start at an odd address inside the buffer.
	std::vector<uint8_t> buf(5 * 512 + 1);
	std::vector<uint8_t> data = test::pattern(5 * 512, 7);
	std::memcpy(buf.data() + 1, data.data(), data.size());
	uint64_t before24 = card_->stats().per_command[24];
	ASSERT_EQ(vexmoor::mci_sd_write(&card()->part[0].blk, buf.data() + 1, 10, 5), 0);
	EXPECT_EQ(file_->bytes(10 * 512, data.size()), data);
	// The driver copies each block to an aligned buffer and sends it with a single-block CMD24, so
	// 5 blocks take 5 commands.
	EXPECT_EQ(card_->stats().per_command[24] - before24, 5u);
	EXPECT_EQ(card_->stats().blocks_written, 5u);

	// Aligned, the same write is one command.
	std::vector<uint8_t> more = test::pattern(5 * 512, 8);
	ASSERT_EQ(vexmoor::mci_sd_write(&card()->part[0].blk, more.data(), 20, 5), 0);
	// CMD25 writes several blocks at once. The count is a total since the card was made, so the
	// unaligned write above did not use it.
	EXPECT_EQ(card_->stats().per_command[25], 1u);
	EXPECT_EQ(file_->bytes(20 * 512, more.size()), more);
	EXPECT_EQ(card_->stats().protocol_errors, 0u);
}

TEST_F(sim_ssp_card, block_numbers_outside_the_card_are_refused_without_a_command)
{
	make_card(sd_kind::sdsc, 1000 * 512);
	plug();
	ASSERT_TRUE(card()->ready_for_use);
	vexmoor::block_device *blk = &card()->part[0].blk;
	EXPECT_EQ(blk->num_blocks, 1000);
	uint8_t buf[1024];
	// {999, 2} starts on the card but runs past its end. {0x7fffffff, 1} would overflow an int if
	// block and count were simply added. Counts of zero and below are errors too, not empty
	// successes.
	struct {
		int block, count;
	} const bad[] = {{-1, 1}, {-128, 2}, {1000, 1}, {999, 2}, {0, 0}, {0, -1}, {0x7fffffff, 1}};
	uint64_t commands = card_->stats().commands;
	for (const auto &b : bad) {
		EXPECT_EQ(vexmoor::mci_sd_read(blk, buf, b.block, b.count), -EINVAL) << b.block;
		EXPECT_EQ(vexmoor::mci_sd_write(blk, buf, b.block, b.count), -EINVAL) << b.block;
	}
	EXPECT_EQ(card_->stats().commands, commands);
	// The last two blocks are still read, so the limit is not one too strict.
	EXPECT_EQ(vexmoor::mci_sd_read(blk, buf, 998, 2), 0);
}

TEST_F(sim_ssp_card, a_device_of_1000_blocks_reads_to_its_end_and_no_further)
{
	make_card(sd_kind::sdsc, 1000 * 512);
	std::vector<uint8_t> tail = test::pattern(512, 9);
	file_->put(999 * 512, tail);
	plug();
	ASSERT_EQ(disk()->size, 512000);
	// The counters are copied because the probe has already read from the card, and its CMD18 must
	// not be counted here.
	sim::sd_stats before = card_->stats();
	std::vector<uint8_t> got(512);
	EXPECT_EQ(vexmoor::cdev_read(disk(), got.data(), 512, 999 * 512, 0), 512);
	EXPECT_EQ(got, tail);
	// The last chunk is cut at the end: blocks 896 to 999 in one command.
	EXPECT_EQ(card_->stats().per_command[18] - before.per_command[18], 1u);
	// The cache works in chunks of 128 blocks. Block 999 lies in the one that starts at 7 * 128 =
	// 896, and 1000 - 896 leaves 104 blocks.
	EXPECT_EQ(card_->stats().blocks_read - before.blocks_read, 104u);
	// An offset equal to the size is an error and not a read of 0 bytes.
	EXPECT_EQ(vexmoor::cdev_read(disk(), got.data(), 1, 512000, 0), -ENXIO);
	EXPECT_EQ(card_->stats().protocol_errors, 0u) << card_->protocol_log().front();
}

TEST_F(sim_ssp_card, bus_time_follows_the_card_clock_and_width)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	plug();
	sim::sd_stats before = card_->stats();
	uint64_t t0 = sim::now_ns();
	std::vector<uint8_t> buf(64 * 1024);
	ASSERT_EQ(vexmoor::mci_sd_read(&card()->part[0].blk, buf.data(), 0, 128), 0);
	uint64_t data_ns = card_->stats().data_ns - before.data_ns;
	// 128 blocks of 512 bytes on 4 lines at 24 MHz: 1024 clocks of data
	// each, plus start, CRC, end and access clocks.
	uint64_t clocks = 128 * (1024 + 18 + 2);
	// That is 133632 clocks, or 5568000 ns at 24 MHz. The added 24000000 - 1 rounds a part of a
	// nanosecond up.
	EXPECT_EQ(data_ns, (clocks * 1000000000ull + 24000000 - 1) / 24000000);
	// The whole bus time, with command and response, must have passed in simulated time; the
	// driver's own work may add to it.
	EXPECT_GE(sim::now_ns() - t0, card_->stats().bus_ns - before.bus_ns);
	EXPECT_EQ(card_->stats().last_width, 4u);
	EXPECT_EQ(card_->stats().last_clock_hz, 24000000u);
}

TEST_F(sim_ssp_card, a_failed_probe_records_its_area_only_once)
{
	// The card refuses the block length: the probe fails at its last
	// command, after recording the user area.
	make_card(sd_kind::sdhc, 16 * MiB);
	// Unlike a hook that drops one answer, this one silences every CMD16, so each probe fails at
	// the same place until the hook is removed.
	card_->response_hook = [](unsigned index, sim::sd_response &r) {
		if (index == 16)
			r = sim::sd_response{};
	};
	plug();
	EXPECT_FALSE(card()->ready_for_use);
	EXPECT_EQ(card()->nr_parts, 1);
	// If each attempt appended the user area again, the count would be 11 after this loop.
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(set_probe("1"), -ETIMEDOUT);
	EXPECT_EQ(card()->nr_parts, 1);
	card_->response_hook = nullptr;
	// The same card record is then probed to the end, and the area recorded by the first attempt
	// is the one that gets the disk.
	EXPECT_EQ(set_probe("1"), 0);
	EXPECT_EQ(card()->nr_parts, 1);
	EXPECT_NE(disk(), nullptr);
}

} // namespace

namespace {

// Uses the same slot, but these tests are about the device's registration: most of them add the
// device themselves, with platform data that plug() would not give.
class sim_ssp_probe : public test::ssp_slot {};

TEST_F(sim_ssp_probe, a_port_without_platform_data_is_refused_with_a_message)
{
	new_port();
	vexmoor::device_d *dev = vexmoor::add_generic_device("mxs_mci", vexmoor::DEVICE_ID_AUTO, nullptr, base_,
							     0x2000, vexmoor::IORESOURCE_MEM, nullptr);
	ASSERT_NE(dev, nullptr);
	std::string name = vexmoor::dev_name(dev);
	// The call returns a device record even when the probe fails; the missing driver is what shows
	// the failure.
	EXPECT_EQ(dev->driver, nullptr);
	EXPECT_NE(test::captured().find(name + ": Missing platform data\n"), std::string::npos) << test::captured();
	EXPECT_EQ(test::captured().find("registered as"), std::string::npos);
	(void)vexmoor::unregister_device(dev);
	test::kept_records().push_back(dev);
}

TEST_F(sim_ssp_probe, a_port_without_a_clock_fails_with_the_lookup_error_and_releases_its_registers)
{
	// An address no clock is bound to, twice: the first probe must not
	// keep the registers claimed.
	static vexmoor::mxs_mci_platform_data pd = {6, 0x300000, 0, 0};
	for (int i = 0; i < 2; i++) {
		// The capture starts anew in each round, so the comparison below covers the output of one
		// probe.
		test::capture_start();
		vexmoor::device_d *dev = vexmoor::add_generic_device("mxs_mci", vexmoor::DEVICE_ID_AUTO, nullptr,
								     0x80fe0000, 0x2000, vexmoor::IORESOURCE_MEM, &pd);
		ASSERT_NE(dev, nullptr);
		EXPECT_EQ(dev->driver, nullptr);
		// The device model's line alone: the driver prints nothing.
		EXPECT_EQ(test::captured(), "mxs_mci " + std::string(vexmoor::dev_name(dev)) +
						    ": probe failed: No such file or directory\n");
		(void)vexmoor::unregister_device(dev);
		test::kept_records().push_back(dev);
	}
}

// Limits that leave no card clock make the card core refuse the host; the
// probe then gives back what it took: the port's registers (a second probe
// of the same port is refused for the same reason, not as busy), the
// clock's enable and the device's record.
TEST_F(sim_ssp_probe, a_host_the_card_core_refuses_releases_its_registers_and_clock)
{
	new_port();
	make_card(sd_kind::sdhc, 16 * MiB);
	// The port and its clock are made by hand here and work properly, so the limits below are the
	// sole reason for the refusal.
	ssp_ = sim::make_ssp_model(base_, card_.get(), test::fixed_ssp_rate);
	vexmoor::clk *rate_clk = vexmoor::clk_lookup("ssp-test");
	ASSERT_NE(rate_clk, nullptr);
	// The count is compared with its value before the probe, so the test does not depend on the
	// clock being unused at the start.
	const int enabled = rate_clk->enable_count;
	// The lowest clock of 30 MHz lies above the highest of 20 MHz, which leaves no clock to
	// choose.
	static vexmoor::mxs_mci_platform_data pd = {6, 0x300000, 30000000, 20000000};
	for (int i = 0; i < 2; i++) {
		test::capture_start();
		vexmoor::device_d *dev = vexmoor::add_generic_device("mxs_mci", vexmoor::DEVICE_ID_AUTO, nullptr,
								     base_, 0x2000, vexmoor::IORESOURCE_MEM, &pd);
		ASSERT_NE(dev, nullptr);
		EXPECT_EQ(dev->driver, nullptr);
		EXPECT_EQ(test::captured(), "mxs_mci " + std::string(vexmoor::dev_name(dev)) +
						    ": probe failed: Invalid argument\n");
		// Both pointers must be cleared, since the record outlives the failed probe and would
		// otherwise lead to the driver's released state.
		EXPECT_EQ(dev->priv, nullptr);
		EXPECT_EQ(dev->info, nullptr);
		EXPECT_EQ(rate_clk->enable_count, enabled) << "the clock is disabled again";
		(void)vexmoor::unregister_device(dev);
		test::kept_records().push_back(dev);
	}
}

TEST_F(sim_ssp_probe, limits_of_zero_are_taken_from_the_controller_clock)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	plug(6, 0x300000, 0, 0);
	ASSERT_TRUE(card()->ready_for_use);
	// The slowest setting is d 254 with r 256, a division by 65024, which gives 1476 Hz in whole
	// numbers. The fastest is d 2 with r 1, half of 96 MHz.
	EXPECT_EQ(host_->f_min, 96000000u / 65024);
	EXPECT_EQ(host_->f_max, 48000000u);
	std::string info = host_info();
	EXPECT_NE(info.find("  Min. bus clock: 1476 Hz\n  Max. bus clock: 48000000 Hz\n"
			    "  Current bus clock: 24000000 Hz\n"),
		  std::string::npos) << info;
	EXPECT_EQ(host_->clock, 25000000u) << "the card's own limit";
}

} // namespace
