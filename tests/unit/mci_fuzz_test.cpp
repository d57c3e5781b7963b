// Cards with random and mutated answers (registers, responses, data)
// identified through the SSP port and used: whatever they say, the core
// and the host neither crash nor step outside their buffers (run under
// the sanitizers), keep their area table within bounds, and give a block
// device whose size matches its block count.
#include <gtest/gtest.h>

#include <random>

#include "mci_fixture.h"
#include "sim/sdcard.h"

namespace {

constexpr uint64_t MiB = 1024 * 1024;

class mci_fuzz : public test::ssp_slot {};

TEST_F(mci_fuzz, mutated_card_answers_never_crash_the_core)
{
	const sim::sd_kind kinds[] = {sim::sd_kind::sdhc, sim::sd_kind::sdsc, sim::sd_kind::sd1,
				      sim::sd_kind::mmc};
	unsigned ready = 0, failed = 0;
	for (unsigned seed = 1; seed <= 160; seed++) {
		SCOPED_TRACE(seed);
		std::mt19937 rng(seed);
		make_card(kinds[seed % 4], 8 * MiB);
		// Some cards start with random registers.
		if (rng() % 4 == 0)
			for (auto &w : card_->csd)
				w = static_cast<uint32_t>(rng());
		if (rng() % 4 == 0)
			for (auto &w : card_->cid)
				w = static_cast<uint32_t>(rng());
		if (rng() % 4 == 0)
			for (auto &b : card_->scr)
				b = static_cast<uint8_t>(rng());
		if (rng() % 4 == 0)
			for (auto &b : card_->ext_csd)
				b = static_cast<uint8_t>(rng());
		if (rng() % 8 == 0)
			card_->ocr ^= static_cast<uint32_t>(rng());
		const unsigned rate = 4 + rng() % 28; // one answer in rate is changed
		auto shared = std::make_shared<std::mt19937>(seed * 7919);
		card_->response_hook = [shared, rate](unsigned, sim::sd_response &r) {
			std::mt19937 &g = *shared;
			if (g() % rate)
				return;
			switch (g() % 4) {
			case 0:
				r = sim::sd_response{};
				break;
			case 1:
				r.words[g() % 4] ^= 1u << (g() % 32);
				break;
			case 2:
				r.words[g() % 4] = static_cast<uint32_t>(g());
				break;
			default:
				r.kind = r.kind == sim::sd_response::r136 ? sim::sd_response::r48
									   : sim::sd_response::r136;
				break;
			}
		};
		card_->data_hook = [shared, rate](unsigned, uint8_t *data, size_t bytes) {
			std::mt19937 &g = *shared;
			if (g() % rate)
				return;
			for (unsigned i = 0; i < 1 + g() % 8; i++)
				data[g() % bytes] = static_cast<uint8_t>(g());
		};
		plug();
		vexmoor::mci *m = card();
		ASSERT_NE(m, nullptr);
		EXPECT_GE(m->nr_parts, 0);
		EXPECT_LE(m->nr_parts, vexmoor::MMC_NUM_PARTS);
		EXPECT_LE(m->read_bl_len, 512u);
		EXPECT_LE(m->write_bl_len, 512u);
		if (m->ready_for_use && disk()) {
			ready++;
			vexmoor::block_device *blk = &m->part[0].blk;
			EXPECT_GE(blk->num_blocks, 0);
			EXPECT_EQ(disk()->size, static_cast<vexmoor::loff_t>(blk->num_blocks) * 512);
			uint8_t buf[600];
			if (blk->num_blocks > 0) {
				(void)vexmoor::cdev_read(disk(), buf, sizeof(buf), 0, 0);
				(void)vexmoor::cdev_read(disk(), buf, 1, disk()->size - 1, 0);
				(void)vexmoor::cdev_write(disk(), buf, 3, disk()->size / 2, 0);
				(void)vexmoor::cdev_flush(disk());
				(void)vexmoor::mci_sd_write(blk, buf + 1, 0, 1);
			}
			(void)card_info();
		} else {
			failed++;
			EXPECT_EQ(card_info(), " No information available:\n  MCI card not probed yet\n");
			(void)set_probe("1");
		}
		(void)host_info();
		remove_card_devices();
	}
	// The mutations leave some cards usable and break others.
	EXPECT_GT(ready, 10u);
	EXPECT_GT(failed, 10u);
}

} // namespace
