// The simulated pin and fuse controllers' own rules: set, clear and toggle
// aliases, read-only and missing registers, the level a wired peer gives a
// line, and fuse words readable only with the banks open and idle.
#include <gtest/gtest.h>

#include "sim/bus.h"
#include "sim/ocotp.h"
#include "sim/pinctrl.h"
#include "sim_fixture.h"

namespace {

constexpr uint32_t PINCTRL = 0x80018000;
constexpr uint32_t OCOTP = 0x8002c000;

class sim_pads_fuses : public test::sim_board {
protected:
	void SetUp() override
	{
		sim_board::SetUp();
		pinctrl_ = sim::make_pinctrl_model();
		ocotp_ = sim::make_ocotp_model();
	}

	std::unique_ptr<sim::pinctrl> pinctrl_;
	std::unique_ptr<sim::ocotp> ocotp_;
};

TEST_F(sim_pads_fuses, pads_start_as_gpio_inputs_and_aliases_set_clear_and_toggle)
{
	EXPECT_EQ(pinctrl_->function(0), 3u);
	EXPECT_EQ(pinctrl_->function(223), 3u);
	EXPECT_FALSE(pinctrl_->output_enabled(5));

	struct {
		uint32_t offset;
		uint32_t value;
		uint32_t after;
	} const steps[] = {
		{0x0, 0x0000f0f0, 0x0000f0f0},
		{0x4, 0x00000003, 0x0000f0f3},
		{0x8, 0x000000f0, 0x0000f003},
		{0xc, 0x80000001, 0x8000f002},
	};
	for (const auto &s : steps) {
		sim::bus_write(PINCTRL + 0x710 + s.offset, s.value, 4); // output values of bank 1
		EXPECT_EQ(sim::bus_read(PINCTRL + 0x710, 4), s.after) << "after a write at +" << s.offset;
	}
	EXPECT_TRUE(pinctrl_->output_value(32 + 1));
	EXPECT_FALSE(pinctrl_->output_value(32 + 0));
	EXPECT_TRUE(pinctrl_->output_value(63));
}

TEST_F(sim_pads_fuses, a_line_reads_what_drives_it)
{
	// Output enabled but the pad given to another function: the chip does
	// not drive the line, which reads the level outside.
	sim::bus_write(PINCTRL + 0x704, 1u << 5, 4);
	sim::bus_write(PINCTRL + 0xb04, 1u << 5, 4);
	EXPECT_EQ(sim::bus_read(PINCTRL + 0x900, 4) & (1u << 5), 1u << 5);
	sim::bus_write(PINCTRL + 0x108, 3u << 10, 4); // pad 5 to function 0
	EXPECT_EQ(sim::bus_read(PINCTRL + 0x900, 4) & (1u << 5), 0u);
	pinctrl_->set_level(5, true);
	EXPECT_EQ(sim::bus_read(PINCTRL + 0x900, 4) & (1u << 5), 1u << 5);

	// A peer pulling an open-drain line low wins over the chip's high.
	struct low_peer : sim::pin_peer {
		unsigned told = 0;
		void chip_drive_changed(unsigned, sim::pin_drive) override { told++; }
		bool level(unsigned, sim::pin_drive) override { return false; }
	} peer;
	pinctrl_->connect(97, &peer);
	EXPECT_EQ(peer.told, 1u);
	sim::bus_write(PINCTRL + 0x734, 1u << 1, 4);
	EXPECT_EQ(peer.told, 1u) << "an input's output value does not reach the line";
	sim::bus_write(PINCTRL + 0xb34, 1u << 1, 4);
	EXPECT_EQ(peer.told, 2u);
	EXPECT_EQ(sim::bus_read(PINCTRL + 0x930, 4) & (1u << 1), 0u);
	pinctrl_->connect(97, nullptr);
}

TEST_F(sim_pads_fuses, fuse_words_need_open_idle_banks)
{
	ocotp_->set_word(3, 0x44332211);
	EXPECT_EXIT(sim::bus_read(OCOTP + 0x50, 4), ::testing::ExitedWithCode(3), "banks are closed");

	sim::bus_write(OCOTP + 0x4, 1u << 12, 4);
	EXPECT_EQ(sim::bus_read(OCOTP, 4) & (1u << 8), 1u << 8) << "opening keeps it busy a moment";
	EXPECT_EXIT(sim::bus_read(OCOTP + 0x50, 4), ::testing::ExitedWithCode(3), "busy");
	while (sim::bus_read(OCOTP, 4) & (1u << 8))
		;
	EXPECT_EQ(sim::bus_read(OCOTP + 0x50, 4), 0x44332211u);
	EXPECT_EQ(sim::bus_read(OCOTP + 0x52, 1), 0x33u);

	ocotp_->raise_error();
	EXPECT_EQ(sim::bus_read(OCOTP, 4) & (1u << 9), 1u << 9);
	sim::bus_write(OCOTP + 0x8, (1u << 9) | (1u << 12), 4);
	EXPECT_EQ(sim::bus_read(OCOTP, 4), 0u);
}

TEST_F(sim_pads_fuses, registers_the_models_lack_stop_the_run)
{
	struct {
		bool write;
		uint32_t addr;
		int width;
		const char *message;
	} const cases[] = {
		{true, PINCTRL + 0x900, 4, "pinctrl: write of 4 bytes at 0x80018900"},  // input values
		{false, PINCTRL + 0x704, 4, "pinctrl: read of 4 bytes at 0x80018704"},  // an alias
		{false, PINCTRL + 0x750, 4, "pinctrl: read of 4 bytes at 0x80018750"},  // bank 5 output
		{true, PINCTRL + 0x440, 4, "pinctrl: write of 4 bytes at 0x80018440"},  // drive beyond GPIOs
		{false, PINCTRL + 0x100, 1, "pinctrl: read of 1 bytes at 0x80018100"},
		{true, PINCTRL + 0x300, 4, "sets bits the pads do not have"},
		{false, OCOTP + 0x20 + 0x10 * 40, 4, "ocotp: read of 4 bytes at 0x8002c2a0"},
		{false, OCOTP + 0x24, 4, "ocotp: read of 4 bytes at 0x8002c024"},
		{true, OCOTP + 0x20, 4, "ocotp: write of 4 bytes at 0x8002c020"},
		{true, OCOTP + 0x4, 4, "sets bits the model does not have"},
	};
	for (const auto &c : cases) {
		if (c.write)
			EXPECT_EXIT(sim::bus_write(c.addr, 0x8, c.width), ::testing::ExitedWithCode(3), c.message);
		else
			EXPECT_EXIT(sim::bus_read(c.addr, c.width), ::testing::ExitedWithCode(3), c.message);
	}
}

} // namespace
