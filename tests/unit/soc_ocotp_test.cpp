// The fuse reader over the simulated fuse controller: bytes of the fuse
// words at any offset, the end of the device, a busy controller, a stale
// error bit, and a probe without a clock releasing its registers.
#include "errno.h"

#include <gtest/gtest.h>

#include <vector>

#include "cdev.h"
#include "clk.h"
#include "console_capture.h"
#include "driver.h"
#include "init.h"
#include "memory.h"
#include "sim/ocotp.h"
#include "sim_fixture.h"

extern "C" const vexmoor::initcall_t __initcall_mxs_ocotp_init8;

namespace {

constexpr unsigned long OCOTP = 0x8002c000;

uint32_t fuse_word(unsigned n)
{
	return 0xa0000000u | (n << 16) | (0xff - n) << 8 | n * 3;
}

class soc_ocotp : public test::sim_board {
protected:
	static void SetUpTestSuite()
	{
		static bool registered;
		if (registered)
			return;
		registered = true;
		// A static entry: the table's other entries stay reachable from it for
		// the leak checker.
		static struct vexmoor::clk_lookup lookup = {.node = {}, .physbase = OCOTP, .dev_id = nullptr,
						     .con_id = nullptr, .clk = nullptr};
		lookup.clk = vexmoor::clk_fixed("ocotp-test", 24000000);
		vexmoor::clkdev_add(&lookup);
		ASSERT_EQ(__initcall_mxs_ocotp_init8(), 0);
		vexmoor::device_d *dev = vexmoor::add_generic_device("ocotp", 0, nullptr, OCOTP, 0x2000,
								     vexmoor::IORESOURCE_MEM, nullptr);
		ASSERT_NE(dev, nullptr);
		ASSERT_NE(dev->driver, nullptr) << "the probe failed";
	}

	void SetUp() override
	{
		sim_board::SetUp();
		test::use_test_clock();
		ocotp_ = sim::make_ocotp_model();
		for (unsigned n = 0; n < sim::ocotp_words; n++)
			ocotp_->set_word(n, fuse_word(n));
		cdev_ = vexmoor::cdev_by_name("ocotp");
		ASSERT_NE(cdev_, nullptr);
	}

	// The bytes of the fuse words from offset on, as the controller holds
	// them (little-endian words).
	static std::vector<uint8_t> expected(long offset, size_t count)
	{
		std::vector<uint8_t> bytes;
		for (size_t i = 0; i < count; i++) {
			long pos = offset + static_cast<long>(i);
			bytes.push_back(static_cast<uint8_t>(fuse_word(static_cast<unsigned>(pos / 4)) >> (8 * (pos % 4))));
		}
		return bytes;
	}

	std::unique_ptr<sim::ocotp> ocotp_;
	vexmoor::cdev *cdev_ = nullptr;
};

TEST_F(soc_ocotp, the_device_holds_forty_words)
{
	EXPECT_EQ(cdev_->size, 0xa0);
}

TEST_F(soc_ocotp, reads_give_the_bytes_of_the_fuse_words)
{
	struct {
		long offset;
		size_t count;
		ssize_t result;
	} const cases[] = {
		{4, 8, 8},          // words 1 and 2
		{0, 0xa0, 0xa0},    // all of them
		{3, 6, 6},          // across word boundaries, unaligned
		{0x9c, 8, 4},       // limited to the end
		{0x9f, 1, 1},
		{0xa0, 4, 0},       // at the end
		{0x1000, 4, 0},     // beyond it
	};
	for (const auto &c : cases) {
		std::vector<uint8_t> buf(c.count + 4, 0xee);
		ASSERT_EQ(vexmoor::cdev_read(cdev_, buf.data(), c.count, c.offset, 0), c.result) << c.offset;
		std::vector<uint8_t> got(buf.begin(), buf.begin() + c.result);
		EXPECT_EQ(got, expected(c.offset, static_cast<size_t>(c.result))) << c.offset;
		EXPECT_EQ(buf[static_cast<size_t>(c.result)], 0xee) << c.offset << ": written past the count";
		EXPECT_FALSE(ocotp_->bank_open()) << c.offset << ": the banks are left open";
	}
	// Words 1 and 2 in so many words.
	uint32_t words[2];
	ASSERT_EQ(vexmoor::cdev_read(cdev_, words, 8, 4, 0), 8);
	EXPECT_EQ(words[0], fuse_word(1));
	EXPECT_EQ(words[1], fuse_word(2));
}

TEST_F(soc_ocotp, a_busy_controller_times_out)
{
	ocotp_->set_stuck_busy(true);
	uint8_t buf[8];
	unsigned before = ocotp_->word_reads();
	EXPECT_EQ(vexmoor::cdev_read(cdev_, buf, sizeof(buf), 4, 0), -ETIMEDOUT);
	EXPECT_EQ(ocotp_->word_reads(), before) << "fuse words read from a busy controller";
	EXPECT_FALSE(ocotp_->bank_open());
	ocotp_->set_stuck_busy(false);
	EXPECT_EQ(vexmoor::cdev_read(cdev_, buf, sizeof(buf), 4, 0), 8);
}

TEST_F(soc_ocotp, a_stale_error_is_cleared_before_reading)
{
	ocotp_->raise_error();
	uint8_t buf[4];
	ASSERT_EQ(vexmoor::cdev_read(cdev_, buf, sizeof(buf), 0x20, 0), 4);
	EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), expected(0x20, 4));
}

TEST_F(soc_ocotp, a_probe_without_a_clock_fails_and_releases_its_registers)
{
	// A second fuse controller at an address no clock is bound to.
	constexpr unsigned long OTHER = 0x8002e000;
	vexmoor::device_d *dev = vexmoor::add_generic_device("ocotp", 1, nullptr, OTHER, 0x2000,
							     vexmoor::IORESOURCE_MEM, nullptr);
	ASSERT_NE(dev, nullptr);
	EXPECT_EQ(dev->driver, nullptr);
	vexmoor::resource *r = vexmoor::request_iomem_region("check", OTHER, OTHER + 0x1fff);
	EXPECT_NE(r, nullptr) << "the failed probe kept its registers";
	if (r)
		(void)vexmoor::release_region(r);
	(void)vexmoor::unregister_device(dev);
}

} // namespace
