// The SoC words the loader reads at start-up (chip id, boot mode) from the
// options, and the real-time clock block's persistent registers with their
// aliases.
#include <gtest/gtest.h>
#include <vector>

#include "sim/bus.h"
#include "sim/digctl.h"
#include "sim/ocram.h"
#include "sim/options.h"
#include "sim/rtc.h"
#include "sim/state.h"
#include "sim_fixture.h"

namespace {

// Reads and writes the registers of three simulator models through the bus. The fixture builds the
// models anew for each test, and the tests then work with bus addresses. What the chip id and boot
// mode words return is decided by set_board_options, while the RTC block's persistent registers
// live in shared state outside the model. An access that no model register takes ends the process
// with status 3.
constexpr uint32_t CHIPID = 0x8001c310;
constexpr uint32_t BOOT_MODE_REV_1_2 = 0x00019bf0;
constexpr uint32_t BOOT_MODE = 0x0001a7f0;
constexpr uint32_t RTC = 0x80056000;
constexpr uint32_t PERSISTENT0 = RTC + 0x60;
constexpr uint32_t PERSISTENT1 = RTC + 0x70;

class SimSoc : public test::sim_board {
protected:
	void SetUp() override
	{
		sim_board::SetUp();
		digctl_ = sim::make_digctl_model();
		ocram_ = sim::make_ocram_model();
		rtc_ = sim::make_rtc_model();
	}

	sim::model_ptr digctl_, ocram_, rtc_;
};

TEST_F(SimSoc, ChipIdAndBootModeComeFromTheOptions)
{
	// The first case passes no options and so pins the defaults, 0x28000001 and 9. The third shows
	// the "--name=value" spelling with a hexadecimal number; its chip id is the default again
	// because opts is new in each round.
	struct {
		std::vector<const char *> args;
		uint32_t chip_id;
		uint32_t boot_mode;
	} const cases[] = {
		{{"vexmoor"}, 0x28000001, 9},
		{{"vexmoor", "--chip-id", "0x37800003", "--boot-mode", "10"}, 0x37800003, 10},
		{{"vexmoor", "--boot-mode=0x13"}, 0x28000001, 0x13},
	};
	for (const auto &c : cases) {
		sim::options opts;
		std::string message;
		ASSERT_EQ(sim::parse_options(static_cast<int>(c.args.size()), c.args.data(), opts, message), 0)
			<< message;
		sim::set_board_options(opts);
		EXPECT_EQ(sim::bus_read(CHIPID, 4), c.chip_id);
		EXPECT_EQ(sim::bus_read(BOOT_MODE_REV_1_2, 4), c.boot_mode);
		EXPECT_EQ(sim::bus_read(BOOT_MODE, 4), c.boot_mode);
	}
}

TEST_F(SimSoc, PersistentRegisterAliasesSetClearAndToggle)
{
	// Each step starts from the value the one before left: +0 stores, +4 sets bits, +8 clears them
	// and +0xc toggles them. 0x12345678 | 0x80000003 is 0x9234567b, and toggling the low half of
	// 0x92345679 gives 0xa986 there.
	struct {
		uint32_t offset;
		uint32_t value;
		uint32_t after;
	} const steps[] = {
		{0x0, 0x12345678, 0x12345678},
		{0x4, 0x80000003, 0x9234567b},
		{0x8, 0x00000002, 0x92345679}, // the USB boot request the loader clears
		{0xc, 0x0000ffff, 0x9234a986},
		{0x0, 0x00000000, 0x00000000},
	};
	sim::bus_write(PERSISTENT0, 0xa5a5a5a5, 4);
	for (const auto &s : steps) {
		sim::bus_write(PERSISTENT1 + s.offset, s.value, 4);
		EXPECT_EQ(sim::bus_read(PERSISTENT1, 4), s.after) << "after a write at +" << s.offset;
	}
	EXPECT_EQ(sim::bus_read(PERSISTENT0, 4), 0xa5a5a5a5u) << "the neighbour register changed";
}

TEST_F(SimSoc, PersistentRegistersOutliveTheModel)
{
	sim::bus_write(PERSISTENT1, 0x2, 4);
	// A reset creates the models anew; the value is in the persistent state.
	rtc_.reset();
	// The old model is gone before the new one is made; a plain assignment would have both alive
	// for a moment.
	rtc_ = sim::make_rtc_model();
	EXPECT_EQ(sim::bus_read(PERSISTENT1, 4), 0x2u);
	EXPECT_EQ(sim::persistent().rtc_persistent[1], 0x2u);
}

TEST_F(SimSoc, RegistersTheModelsLackStopTheRun)
{
	struct {
		bool write;
		uint32_t addr;
		const char *message;
	} const cases[] = {
		{true, CHIPID, "digctl: write of 4 bytes at 0x8001c310"},
		{false, 0x8001c300, "digctl: read of 4 bytes at 0x8001c300"},
		{false, 0x00019bf4, "ocram: read of 4 bytes at 0x00019bf4"},
		{true, BOOT_MODE, "ocram: write of 4 bytes at 0x0001a7f0"},
		{false, RTC + 0x00, "rtc: read of 4 bytes at 0x80056000"},
		{false, PERSISTENT1 + 0x8, "rtc: read of 4 bytes at 0x80056078"},
		{true, RTC + 0xc0, "rtc: write of 4 bytes at 0x800560c0"},
	};
	for (const auto &c : cases) {
		if (c.write)
			EXPECT_EXIT(sim::bus_write(c.addr, 0, 4), ::testing::ExitedWithCode(3), c.message);
		else
			EXPECT_EXIT(sim::bus_read(c.addr, 4), ::testing::ExitedWithCode(3), c.message);
	}
}

} // namespace
