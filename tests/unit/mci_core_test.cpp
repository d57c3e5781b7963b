// The card core over a host of the test's own, which hands every command
// to a simulated card and fails those it is told to: every failure message
// and its error, the power-up limit, the version rules, the stop after a
// failed read, the write protection switch and repeated probes.
#include <gtest/gtest.h>

#include "mci_fixture.h"
#include "sim/sdcard.h"

namespace {

using sim::sd_kind;

constexpr uint64_t MiB = 1024 * 1024;

// The tests share one course: make_card() makes the simulated card, the test may alter it, and
// plug() attaches it through the test's host, after handing that host to an optional function that
// sets up failures. Loops over cases end each round with remove_card_devices(), so that the next
// card starts without the devices of the previous one.
class mci_core : public test::direct_slot {
protected:
	std::string card_name() { return vexmoor::dev_name(&card()->dev); }

	// The last bus settings asked for stopped the card clock.
	bool clock_stopped() const { return !dh_->ios.empty() && dh_->ios.back().clock == 0; }
};

// Each case breaks one step of the probe through the host's fields; fail[] is indexed by command
// number. The two failures that come before the card is spoken to leave the clock setting alone,
// while a failing command must end with the clock stopped.
TEST_F(mci_core, failures_print_their_message_and_give_their_error)
{
	struct {
		const char *what;
		std::function<void(test::direct_host &)> prepare;
		bool with_present;
		int error;
		const char *message; // after the card device's tag; null: none
		bool clock_stopped;
	} const cases[] = {
		{"no card", [](test::direct_host &h) { h.present = 0; }, true, -ENODEV, "no card inserted\n", false},
		{"reset fails", [](test::direct_host &h) { h.init_result = -EIO; }, false, -EIO,
		 "Cannot reset the SD/MMC interface\n", false},
		{"no go idle", [](test::direct_host &h) { h.fail[0] = -ETIMEDOUT; }, false, -ETIMEDOUT,
		 "Cannot reset the SD/MMC card\n", true},
		{"no CID", [](test::direct_host &h) { h.fail[2] = -EIO; }, false, -EIO, nullptr, true},
		{"no SCR", [](test::direct_host &h) { h.fail[51] = -EIO; }, false, -EIO, nullptr, true},
		{"no bus width", [](test::direct_host &h) { h.fail[6] = -EILSEQ; }, false, -EILSEQ, nullptr, true},
		{"op cond error", [](test::direct_host &h) { h.fail[41] = -EIO; }, false, -EIO, nullptr, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		make_card(sd_kind::sdhc, 16 * MiB);
		// The capture starts anew for each case because the cases without a message compare the
		// whole output, not just a part of it.
		test::capture_start();
		plug(c.prepare, c.with_present);
		std::string out = test::captured();
		EXPECT_FALSE(card()->ready_for_use);
		// With no message expected, the registration line must be all that was printed; a search
		// for a missing text would not notice an unexpected one.
		if (c.message)
			EXPECT_NE(out.find(card_name() + ": " + c.message), std::string::npos) << out;
		else
			EXPECT_EQ(out, "testhost" + std::to_string(host_dev_->id) + ": registered as " + card_name() + "\n");
		EXPECT_EQ(clock_stopped(), c.clock_stopped);
		// The same error again through the parameter, which stays 0.
		EXPECT_EQ(set_probe("1"), c.error);
		EXPECT_STREQ(vexmoor::dev_get_param(&card()->dev, "probe"), "0");
		EXPECT_EQ(card_info(), " No information available:\n  MCI card not probed yet\n");
		remove_card_devices();
	}
}

TEST_F(mci_core, a_card_that_answers_neither_55_nor_41_is_taken_for_a_multimediacard)
{
	make_card(sd_kind::mmc, 16 * MiB);
	plug();
	ASSERT_TRUE(card()->ready_for_use);
	EXPECT_EQ(card()->version, vexmoor::MMC_VERSION_4);
	EXPECT_EQ(dh_->count(55), 1u) << "one try, then the MultiMediaCard way";
	EXPECT_EQ(dh_->count(0), 2u) << "idle again before command 1";
	EXPECT_EQ(card()->rca, 0);
	EXPECT_NE(test::captured().find(card_name() + ": detected card version 4.0\n"), std::string::npos);
}

// The number of commands is one more than the busy answers on both sides of the limit. With 999
// the ready answer comes to command 1000 and counts; with 1000 a command 1001 is still sent, but
// the card is refused.
TEST_F(mci_core, the_ready_bit_must_come_within_1000_attempts)
{
	struct {
		sd_kind kind;
		unsigned busy_answers;
		bool ready;
	} const cases[] = {
		{sd_kind::sdhc, 999, true},   // ready in attempt 1000
		{sd_kind::sdhc, 1000, false}, // in attempt 1001: too late
		{sd_kind::mmc, 999, true},
		{sd_kind::mmc, 1000, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(sim::sd_kind_name(c.kind)) + " " + std::to_string(c.busy_answers));
		make_card(c.kind, 16 * MiB);
		card_->powerup_polls = c.busy_answers;
		plug();
		EXPECT_EQ(card()->ready_for_use, c.ready ? 1 : 0);
		// MultiMediaCards are polled with command 1, SD cards with application command 41.
		unsigned index = c.kind == sd_kind::mmc ? 1 : 41;
		EXPECT_EQ(dh_->count(index), c.busy_answers + 1);
		if (!c.ready) {
			// Set again so that the second probe faces the same 1000 busy answers as the first.
			card_->powerup_polls = c.busy_answers;
			EXPECT_EQ(set_probe("1"), -ENODEV);
		}
		remove_card_devices();
	}
}

TEST_F(mci_core, the_scr_decides_the_sd_version_of_a_card_without_interface_condition)
{
	struct {
		uint8_t sd_spec;
		unsigned version;
		const char *line;
		unsigned switch_commands;  // command 6, the bus width's included
	} const cases[] = {
		{0, vexmoor::SD_VERSION_1_0, "(Version: 1.0)", 0},
		{1, vexmoor::SD_VERSION_1_10, "(Version: 1.10)", 2},
		{2, vexmoor::SD_VERSION_2, "(Version: 2.0)", 2},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.sd_spec);
		make_card(sd_kind::sd1, 16 * MiB);
		// The low half of the first SCR byte is the SD specification field, which is the only
		// thing that differs between these cards.
		card_->scr[0] = c.sd_spec;
		plug();
		ASSERT_TRUE(card()->ready_for_use);
		EXPECT_EQ(card()->version, c.version);
		EXPECT_NE(card_info().find(c.line), std::string::npos);
		EXPECT_EQ(dh_->count(6), c.switch_commands);
		EXPECT_EQ(card()->host->bus_width, c.sd_spec ? 2u : 0u) << "SD 1.0 stays at one bit";
		remove_card_devices();
	}
}

// The busy answers are followed for at most four checks. Three busy answers are outlasted by the
// fourth check; with ten the core stops checking after four and still goes on to the switch, so
// command 6 is counted 4 + 2 = 6 times and high speed is set.
TEST_F(mci_core, the_high_speed_check_is_repeated_while_the_function_is_busy)
{
	struct {
		unsigned busy;
		unsigned checks;
	} const cases[] = {{0, 1}, {2, 3}, {3, 4}, {10, 4}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.busy);
		make_card(sd_kind::sdhc, 16 * MiB);
		card_->hs_busy_answers = c.busy;
		plug();
		ASSERT_TRUE(card()->ready_for_use);
		// Checks, the switch, and the bus width (application command 6).
		EXPECT_EQ(dh_->count(6), c.checks + 2);
		EXPECT_TRUE(card()->card_caps & vexmoor::MMC_MODE_HS);
		remove_card_devices();
	}
}

TEST_F(mci_core, the_scr_read_is_tried_four_times)
{
	for (int failures : {3, 4}) {
		SCOPED_TRACE(failures);
		make_card(sd_kind::sdhc, 16 * MiB);
		plug([&](test::direct_host &h) {
			h.fail[51] = -EIO;
			// The failure wears off after this many commands: after three the fourth try succeeds,
			// after four no try is left. Command 51 is therefore counted four times in both
			// rounds.
			h.fail_times[51] = failures;
		});
		EXPECT_EQ(card()->ready_for_use, failures < 4 ? 1 : 0);
		EXPECT_EQ(dh_->count(51), 4u);
		// A good probe sends command 55 five times. When the SCR cannot be read the probe ends
		// before the bus width command, so its 55 is missing and four remain. Repeating 55 with
		// each try of 51 would add three.
		EXPECT_EQ(dh_->count(55), 5u - (failures < 4 ? 0u : 1u)) << "command 55 is not repeated";
		remove_card_devices();
	}
}

TEST_F(mci_core, a_multimediacard_of_unknown_version_falls_back_to_1_2)
{
	make_card(sd_kind::mmc, 16 * MiB);
	// Bits 26 to 29 of the first CSD word hold the specification version; 7 is a value the core
	// has no version for.
	card_->csd[0] = (card_->csd[0] & ~(0xfu << 26)) | 7u << 26;
	plug();
	ASSERT_TRUE(card()->ready_for_use);
	EXPECT_EQ(card()->version, vexmoor::MMC_VERSION_1_2);
	EXPECT_NE(test::captured().find(card_name() + ": detected card version unknown, fallback to 1.2\n"),
		  std::string::npos);
	EXPECT_EQ(card()->card_caps, 0u);
	EXPECT_EQ(dh_->count(8), 3u) << "no EXT_CSD before 4.0 but the width checks";
	std::string info = card_info();
	EXPECT_NE(info.find("(Version: 1.2)"), std::string::npos);
	// Up to 1.4 the manufacturer takes 24 bits and the serial 24.
	char line[64];
	std::snprintf(line, sizeof(line), "  Manufacturer ID: %02X\n", card()->cid[0] >> 8);
	EXPECT_NE(info.find(line), std::string::npos) << info;
	// The two halves joined give 32 bits, of which the mask keeps the lower 24: 0x1234 and 0x5678
	// make 0x12345678, and 0x345678 is printed.
	std::snprintf(line, sizeof(line), "  Serial no: %u\n",
		      ((card()->cid[2] & 0xffff) << 16 | card()->cid[3] >> 16) & 0xffffff);
	EXPECT_NE(info.find(line), std::string::npos) << info;
}

TEST_F(mci_core, a_failed_ext_csd_read_after_a_width_switch_tries_the_next_width)
{
	// The two EXT_CSD reads of the capabilities succeed, the one after the
	// eight-bit switch gets no answer.
	make_card(sd_kind::mmc, 16 * MiB);
	unsigned reads = 0;
	card_->response_hook = [&](unsigned index, sim::sd_response &r) {
		// The index is tested first, so only command 8 advances the counter. The emptied response
		// stands for a card that does not answer, which the core reports as -110, the timeout
		// error.
		if (index == 8 && ++reads == 3)
			r = sim::sd_response{};
	};
	plug();
	ASSERT_TRUE(card()->ready_for_use);
	EXPECT_NE(test::captured().find(card_name() + ": mci_send_ext_csd failed with -110\n"), std::string::npos)
		<< test::captured();
	EXPECT_EQ(card()->host->bus_width, vexmoor::MMC_BUS_WIDTH_4);
}

TEST_F(mci_core, a_failed_single_block_read_is_followed_by_a_stop)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	plug();
	ASSERT_TRUE(card()->ready_for_use);
	uint8_t block[512];
	// Cleared before each transfer, so that the comparison covers exactly the commands of that one
	// call and their order.
	dh_->commands.clear();
	EXPECT_EQ(vexmoor::mci_sd_read(&card()->part[0].blk, block, 5, 1), 0);
	EXPECT_EQ(dh_->commands, std::vector<unsigned>{17}) << "no stop after a good single block";
	dh_->commands.clear();
	dh_->fail[17] = -EIO;
	EXPECT_EQ(vexmoor::mci_sd_read(&card()->part[0].blk, block, 5, 1), -EIO);
	EXPECT_EQ(dh_->commands, (std::vector<unsigned>{17, 12}));
	dh_->fail.clear();
	dh_->commands.clear();
	uint8_t two[1024];
	EXPECT_EQ(vexmoor::mci_sd_read(&card()->part[0].blk, two, 5, 2), 0);
	// A read of several blocks needs the stop even when it succeeds, unlike the single block
	// above.
	EXPECT_EQ(dh_->commands, (std::vector<unsigned>{18, 12}));
}

TEST_F(mci_core, a_set_write_protect_switch_refuses_writes)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	plug({}, false, true);
	ASSERT_TRUE(card()->ready_for_use);
	uint8_t block[512] = {1, 2, 3};
	dh_->write_protected = 1;
	test::capture_start();
	dh_->commands.clear();
	EXPECT_EQ(vexmoor::mci_sd_write(&card()->part[0].blk, block, 1, 1), -EPERM);
	EXPECT_EQ(test::captured(), card_name() + ": card write protected\n");
	// The switch is looked at before anything goes to the card, so a refused write leaves no
	// command behind.
	EXPECT_TRUE(dh_->commands.empty());
	dh_->write_protected = 0;
	EXPECT_EQ(vexmoor::mci_sd_write(&card()->part[0].blk, block, 1, 1), 0);
	// Block 1 starts at byte 512 of the card's file.
	EXPECT_EQ(file_->bytes(512, 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(mci_core, block_lengths_other_than_512_refuse_transfers)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	plug();
	ASSERT_TRUE(card()->ready_for_use);
	uint8_t block[512];
	card()->read_bl_len = 256;
	EXPECT_EQ(vexmoor::mci_sd_read(&card()->part[0].blk, block, 0, 1), -EINVAL);
	// Put back before the write length is changed, so that the write is refused for its own length
	// alone.
	card()->read_bl_len = 512;
	card()->write_bl_len = 256;
	EXPECT_EQ(vexmoor::mci_sd_write(&card()->part[0].blk, block, 0, 1), -EINVAL);
	card()->write_bl_len = 512;
}

TEST_F(mci_core, repeated_failing_probes_record_one_area)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	// Command 16 fails only after the probe has recorded the card's area, so each repeated probe
	// passes the place where an area is added.
	plug([](test::direct_host &h) { h.fail[16] = -EIO; });
	EXPECT_EQ(card()->nr_parts, 1);
	EXPECT_TRUE(clock_stopped());
	// Twice MMC_NUM_PARTS probes: if each added an area, the count would run past that limit.
	for (int i = 0; i < 2 * vexmoor::MMC_NUM_PARTS; i++)
		EXPECT_EQ(set_probe("1"), -EIO);
	EXPECT_EQ(card()->nr_parts, 1);
	// Once the fault is gone the same card device can still be probed, and it uses the area
	// already recorded.
	dh_->fail.clear();
	EXPECT_EQ(set_probe("1"), 0);
	EXPECT_EQ(card()->nr_parts, 1);
	ASSERT_NE(disk(), nullptr);
}

TEST_F(mci_core, a_block_device_that_cannot_be_registered_stops_the_clock)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	// A device of that name exists already.
	static vexmoor::cdev taken{};
	// The name must be taken before plug(), which gives the same name to the card and so to its
	// block device.
	taken.name = "mcitest";
	ASSERT_EQ(vexmoor::devfs_create(&taken), 0);
	plug({}, false, false, "mcitest");
	EXPECT_STREQ(vexmoor::dev_name(&card()->dev), "mcitest");
	EXPECT_NE(test::captured().find("mcitest: Failed to register MCI/SD blockdevice\n"), std::string::npos)
		<< test::captured();
	EXPECT_TRUE(clock_stopped());
	EXPECT_TRUE(card()->ready_for_use) << "the card counts as ready nevertheless";
	// The failed registration must neither replace nor remove the device that had the name first.
	EXPECT_EQ(vexmoor::cdev_by_name("mcitest"), &taken);
	EXPECT_EQ(vexmoor::devfs_remove(&taken), 0);
}

TEST_F(mci_core, a_host_given_name_names_the_card_device_and_its_block_device)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	plug({}, false, false, "sdslot");
	ASSERT_TRUE(card()->ready_for_use);
	EXPECT_STREQ(vexmoor::dev_name(&card()->dev), "sdslot");
	// This id keeps a number from being appended, so the device's name is exactly the one the host
	// gave.
	EXPECT_EQ(card()->dev.id, vexmoor::DEVICE_ID_SOLE);
	EXPECT_STREQ(card()->cdevname, "sdslot");
	EXPECT_NE(vexmoor::cdev_by_name("sdslot"), nullptr);
}

// Limits that leave no clock (every clock would be raised to f_min, above
// f_max) make the host unusable: it is refused and nothing of it stays.
TEST_F(mci_core, a_host_whose_limits_leave_no_clock_is_refused)
{
	// This host is built by hand instead of by plug(), since the test needs the return value of
	// the registration itself.
	test::direct_host h;
	h.host.hw_dev = nullptr;
	h.host.f_min = 25000000;
	h.host.f_max = 400000;
	h.host.init = test::direct_host::init;
	h.host.set_ios = test::direct_host::set_ios;
	h.host.send_cmd = test::direct_host::send_cmd;
	// Counted before the registration, so that a card device added and not taken away again would
	// show.
	const size_t devices = vexmoor::device_list.size();
	EXPECT_EQ(vexmoor::mci_register(&h.host), -EINVAL);
	EXPECT_EQ(h.host.mci, nullptr);
	EXPECT_EQ(vexmoor::device_list.size(), devices) << "no card device is left behind";
	EXPECT_TRUE(h.commands.empty()) << "no command is sent";
}

TEST_F(mci_core, the_clock_is_kept_between_the_host_limits)
{
	make_card(sd_kind::sdhc, 16 * MiB);
	plug([](test::direct_host &h) {
		h.host.f_min = 500000;
		h.host.f_max = 20000000;
	});
	ASSERT_FALSE(dh_->ios.empty());
	// Identification asks for 400 kHz, raised to f_min; the card would
	// take no more than 400 kHz there, so it does not answer.
	EXPECT_EQ(dh_->ios[1].clock, 500000u);
	EXPECT_FALSE(card()->ready_for_use);
	// The first card device has to go before the second half plugs another card, this time with
	// only the upper limit changed.
	remove_card_devices();

	make_card(sd_kind::sdhc, 16 * MiB);
	plug([](test::direct_host &h) { h.host.f_max = 20000000; });
	ASSERT_TRUE(card()->ready_for_use);
	EXPECT_EQ(dh_->ios.back().clock, 20000000u) << "25 MHz of the card limited to f_max";
	EXPECT_EQ(dh_->ios.back().bus_width, vexmoor::MMC_BUS_WIDTH_4);
}

} // namespace
