// The i.MX28 clock tree over the simulated clock controller: the rates after
// start-up, the reference clocks' fractions, PLL power sequencing through
// the set and clear aliases, the waits for busy dividers and the device
// clock lookups; and the model's own rules.
// The loader's error numbers before any host header, whose macros of the
// same names (and values) would otherwise stand in the constants' place.
#include "errno.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "clk.h"
#include "clock.h"
#include "driver.h"
#include "io.h"
#include "mach/clock-imx28.h"
#include "sim/clkctrl.h"
#include "sim/supervisor.h"

using namespace vexmoor;
using sim::clkctrl_write;

namespace {

constexpr unsigned long CCM = 0x80040000;

constexpr u32 bit(unsigned n)
{
	return 1u << n;
}

clk *slot(imx28_clk idx)
{
	return imx28_clk_slot(idx);
}

// The PLLs wait for their lock time: a time source that moves on by a
// microsecond at every look.
u64 test_cycles;

u64 read_test_cycles()
{
	return test_cycles++;
}

clocksource test_clock = {
	.shift = 0,
	.mult = 1000,
	.read = read_test_cycles,
	.cycle_last = 0,
	.mask = ~0ull,
};

// The tree is built once per run (clocks are never removed); every test
// starts from the registers as the build left them.
class imx28_clocks : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		EXPECT_EQ(init_clock(&test_clock), 0);
		model = sim::make_clkctrl_model();
		if (!built) {
			ASSERT_EQ(mx28_clocks_init(IOMEM(CCM)), 0);
			after_init = model->snapshot();
			built = true;
		}
	}

	static void TearDownTestSuite()
	{
		model.reset();
	}

	void SetUp() override
	{
		EXPECT_EQ(init_clock(&test_clock), 0);
		model->restore(after_init);
		model->set_busy_reads(2);
		model->set_reset_handler(sim::board_reset);
	}

	static inline std::unique_ptr<sim::clkctrl> model;
	static inline bool built;
	static inline sim::clkctrl_state after_init;
};

} // namespace

TEST_F(imx28_clocks, rates_after_start_up)
{
	struct {
		imx28_clk clk;
		unsigned long rate;
	} cases[] = {
		{imx28_clk::ref_xtal, 24000000},
		{imx28_clk::pll0, 480000000},
		{imx28_clk::pll2, 50000000},
		{imx28_clk::ref_io0, 480000000},
		{imx28_clk::ref_io1, 480000000},
		{imx28_clk::ssp0, 96000000},
		{imx28_clk::ssp1, 96000000},
		{imx28_clk::ssp2, 96000000},
		{imx28_clk::ssp3, 96000000},
		{imx28_clk::xbus, 24000000},
		// The ROM's CPU path: 480 MHz x 18 / 19, hbus a third of it.
		{imx28_clk::cpu, 454736842},
		{imx28_clk::hbus, 151578947},
		{imx28_clk::fec, 151578947},
		{imx28_clk::clk32k_div, 32000},
		{imx28_clk::rtc, 31250},
		{imx28_clk::lradc, 2000},
		{imx28_clk::uart, 24000000},
		{imx28_clk::enet_out, 50000000},
		// Still on the crystal, except lcdif, which start-up moves to ref_pix.
		{imx28_clk::gpmi, 24000000},
		{imx28_clk::emi, 24000000},
		{imx28_clk::etm, 24000000},
		{imx28_clk::lcdif, 480000000},
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(slot(c.clk)->name);
		EXPECT_EQ(clk_get_rate(slot(c.clk)), c.rate);
	}
}

TEST_F(imx28_clocks, start_up_writes_fractions_selectors_and_dividers)
{
	// ref_io0 and ref_io1 at fraction 18, their gates untouched.
	EXPECT_EQ(model->raw(0x1b0), 0x92929513u);
	// ssp0..3 and lcdif off the crystal bypass; gpmi, emi, etm still on it.
	EXPECT_EQ(model->raw(0x1d0), bit(2) | bit(7) | bit(8));
	for (u32 reg : {0x90u, 0xa0u, 0xb0u, 0xc0u})
		EXPECT_EQ(model->raw(reg) & ~bit(29), bit(31) | 5) << std::hex << reg;
	// enet_out on, and with it PLL2 powered and ungated.
	EXPECT_EQ(model->raw(0x140), bit(30) | bit(18));
	EXPECT_EQ(model->raw(0x40), bit(23));
	EXPECT_EQ(slot(imx28_clk::enet_out)->enable_count, 1);
	EXPECT_EQ(slot(imx28_clk::pll2)->enable_count, 1);
}

TEST_F(imx28_clocks, table_slots)
{
	const unsigned unused[] = {11, 12, 36, 37, 38, 42, 51, 53, 54, 58, 59, 60, 61};
	unsigned filled = 0;

	for (unsigned i = 0; i < IMX28_CLK_MAX; i++) {
		clk *c = clks[i];
		if (std::find(std::begin(unused), std::end(unused), i) != std::end(unused)) {
			EXPECT_EQ(c, nullptr) << i;
		} else if (i == static_cast<unsigned>(imx28_clk::lcdif_comp)) {
			EXPECT_EQ(PTR_ERR(c), -ENOSYS);
		} else {
			ASSERT_FALSE(IS_ERR_OR_NULL(c)) << i;
			// Each clock is the one its name finds.
			EXPECT_EQ(clk_lookup(c->name), c) << c->name;
			filled++;
		}
	}
	EXPECT_EQ(filled, 52u);
}

TEST_F(imx28_clocks, reference_clock_fractions)
{
	struct {
		unsigned long rate;
		u32 frac;
		unsigned long result;
	} cases[] = {
		{400000000, 22, 392727272},  // 21.6, the nearest is 22
		{1000000000, 18, 480000000}, // faster than possible: the lowest fraction
		{330000000, 26, 332307692},  // 26.18 rounds down
		{310000000, 28, 308571428},  // 27.87 rounds up
		{100000000, 35, 246857142},  // slower than possible: the highest
	};
	clk *io0 = slot(imx28_clk::ref_io0);

	for (const auto &c : cases) {
		SCOPED_TRACE(c.rate);
		unsigned long parent = 480000000;
		EXPECT_EQ(io0->ops->round_rate(io0, c.rate, &parent), long(c.result));
		ASSERT_EQ(clk_set_rate(io0, c.rate), 0);
		// Byte 3 of FRAC0: the gate (bit 7) and the other bytes untouched.
		EXPECT_EQ(model->raw(0x1b0), (0x80u | c.frac) << 24 | 0x929513u);
		EXPECT_EQ(clk_get_rate(io0), c.result);
		EXPECT_EQ(clk_get_rate(slot(imx28_clk::ssp0)), c.result / 5);
	}

	// A rate of 0 has no fraction.
	EXPECT_EQ(clk_set_rate(io0, 0), -EINVAL);
	EXPECT_EQ(model->raw(0x1b0) >> 24, 0x80u | 35);
}

TEST_F(imx28_clocks, fraction_zero_gives_no_rate)
{
	// A field the hardware would never hold: no division by zero, rate 0
	// down the whole branch.
	model->set_raw(0x1b0, 0x80929513);
	EXPECT_EQ(clk_get_rate(slot(imx28_clk::ref_io0)), 0u);
	EXPECT_EQ(clk_get_rate(slot(imx28_clk::ssp0)), 0u);
	EXPECT_EQ(clk_get_rate(slot(imx28_clk::ssp2)), 96000000u);
	// And a divider below it refuses a rate rather than divide by it.
	EXPECT_EQ(clk_set_rate(slot(imx28_clk::ssp0), 1000000), -EINVAL);
}

TEST_F(imx28_clocks, pll_power_sequence_through_the_aliases)
{
	struct {
		imx28_clk clk;
		u32 reg;
		u32 power;
	} cases[] = {
		{imx28_clk::pll0, 0x00, bit(17)},
		{imx28_clk::pll1, 0x20, bit(17)},
	};

	for (const auto &c : cases) {
		clk *pll = slot(c.clk);
		SCOPED_TRACE(pll->name);
		model->set_raw(c.reg, bit(31) | bit(18));
		EXPECT_EQ(clk_is_enabled(pll), 0);

		// Power first, then (after the lock time) the output gate open.
		model->start_log();
		ASSERT_EQ(clk_enable(pll), 0);
		EXPECT_EQ(model->writes(), (std::vector<clkctrl_write>{
						   {c.reg + 4, c.power}, {c.reg + 8, bit(31)}}));
		EXPECT_EQ(model->raw(c.reg), c.power | bit(18));
		EXPECT_EQ(clk_is_enabled(pll), 1);

		// Gate first, then power down.
		model->start_log();
		clk_disable(pll);
		EXPECT_EQ(model->writes(), (std::vector<clkctrl_write>{
						   {c.reg + 4, bit(31)}, {c.reg + 8, c.power}}));
		EXPECT_EQ(model->raw(c.reg), bit(31) | bit(18));
		EXPECT_EQ(clk_is_enabled(pll), 0);
	}

	// PLL2 (power bit 23) goes down with its last user, enet_out.
	model->start_log();
	clk_disable(slot(imx28_clk::enet_out));
	EXPECT_EQ(model->writes(), (std::vector<clkctrl_write>{
					   {0x140, bit(30)}, {0x44, bit(31)}, {0x48, bit(23)}}));
	ASSERT_EQ(clk_enable(slot(imx28_clk::enet_out)), 0);
	EXPECT_EQ(model->raw(0x40), bit(23));
}

TEST_F(imx28_clocks, enabling_a_port_clock_opens_its_chain)
{
	clk *ssp0 = slot(imx28_clk::ssp0);

	EXPECT_EQ(clk_is_enabled(ssp0), 0);
	ASSERT_EQ(clk_enable(ssp0), 0);
	EXPECT_EQ(clk_is_enabled(ssp0), 1);
	EXPECT_EQ(model->raw(0x90) & bit(31), 0u);   // ssp0_gate
	EXPECT_EQ(model->raw(0x1b0) & bit(31), 0u);  // ref_io0
	EXPECT_EQ(model->raw(0x00) & bit(31), 0u);   // pll0
	EXPECT_EQ(model->raw(0x1b0) & bit(23), bit(23)); // ref_io1 stays off

	clk_disable(ssp0);
	EXPECT_EQ(clk_is_enabled(ssp0), 0);
	EXPECT_EQ(model->raw(0x90) & bit(31), bit(31));
	EXPECT_EQ(model->raw(0x1b0) & bit(31), bit(31));
	EXPECT_EQ(model->raw(0x00) & (bit(31) | bit(17)), bit(31));
}

TEST_F(imx28_clocks, divider_changes_wait_for_busy)
{
	struct {
		imx28_clk clk;
		bool enable;
		u32 reg;
		unsigned shift;
		u32 busy;
		unsigned long rate;
		u32 field;
		bool waits;
	} cases[] = {
		{imx28_clk::xbus, false, 0x70, 0, bit(31), 12000000, 2, true},
		{imx28_clk::cpu_xtal, false, 0x50, 16, bit(29), 8000000, 3, true},
		{imx28_clk::emi_xtal, false, 0xf0, 8, bit(29), 6000000, 4, true},
		{imx28_clk::ssp0, true, 0x90, 0, bit(29), 48000000, 10, true},
		// Gated: the change cannot complete, so it is not waited for.
		{imx28_clk::ssp1, false, 0xa0, 0, bit(29), 48000000, 10, false},
	};

	model->set_busy_reads(5);
	for (const auto &c : cases) {
		clk *div = slot(c.clk);
		SCOPED_TRACE(div->name);
		if (c.enable) {
			ASSERT_EQ(clk_enable(div), 0);
		}
		unsigned before = model->reads(c.reg);

		ASSERT_EQ(clk_set_rate(div, c.rate), 0);
		EXPECT_EQ((model->raw(c.reg) >> c.shift) & 0x3ff, c.field);
		EXPECT_EQ(model->raw(c.reg) & c.busy, c.waits ? 0 : c.busy);
		if (c.waits) {
			EXPECT_GE(model->reads(c.reg) - before, 6u);
		}
		EXPECT_EQ(clk_get_rate(div), c.rate);

		if (c.enable)
			clk_disable(div);
	}
}

TEST_F(imx28_clocks, device_clocks_by_base_address)
{
	struct {
		unsigned long base;
		imx28_clk clk;
	} cases[] = {
		{0x80074000, imx28_clk::xbus}, {0x80010000, imx28_clk::ssp0},
		{0x80012000, imx28_clk::ssp1}, {0x80014000, imx28_clk::ssp2},
		{0x80016000, imx28_clk::ssp3}, {0x800f0000, imx28_clk::fec},
		{0x8002c000, imx28_clk::hbus}, {0x8006a000, imx28_clk::uart},
		{0x8006c000, imx28_clk::uart}, {0x8006e000, imx28_clk::uart},
		{0x80070000, imx28_clk::uart}, {0x80072000, imx28_clk::uart},
		{0x8000c000, imx28_clk::gpmi},
	};

	for (const auto &c : cases) {
		resource res{};
		res.start = c.base;
		res.end = c.base + 0x1fff;
		device_d dev{};
		dev.id = DEVICE_ID_SOLE;
		dev.resource = &res;
		dev.num_resources = 1;
		EXPECT_EQ(clk_get(&dev, nullptr), slot(c.clk)) << std::hex << c.base;
	}

	// The serial port's clock is the crystal divided by the xbus field.
	model->set_raw(0x70, 3);
	EXPECT_EQ(clk_get_rate(slot(imx28_clk::xbus)), 8000000u);
}

TEST_F(imx28_clocks, model_busy_bits_follow_divider_writes)
{
	void *ssp0 = IOMEM(CCM + 0x90);

	// A changed divider field is busy for two reads.
	writel(bit(31) | 3, ssp0);
	EXPECT_EQ(readl(ssp0), bit(31) | bit(29) | 3);
	EXPECT_EQ(readl(ssp0), bit(31) | bit(29) | 3);
	EXPECT_EQ(readl(ssp0), bit(31) | 3);

	// The gate alone is no divider change; the toggle alias changes it.
	stmp_clr(bit(31), ssp0);
	EXPECT_EQ(readl(ssp0), 3u);
	writel(1, IOMEM(CCM + 0x9c));
	EXPECT_EQ(readl(ssp0), bit(29) | 2);

	// Writing the busy bit back (read-modify-write) does not make it stick.
	readl(ssp0);
	writel(bit(29) | 2, ssp0);
	EXPECT_EQ(readl(ssp0), 2u);
}

namespace {
int resets;
void count_reset()
{
	resets++;
}
} // namespace

TEST_F(imx28_clocks, model_reset_register)
{
	struct {
		u32 offset;
		u32 value;
		bool reset;
		u32 after;
	} cases[] = {
		{0x1e0, bit(5), false, bit(5)}, // the start-up setting
		{0x1e4, bit(1), true, bit(5)},  // bit 1 resets and does not stay
		{0x1e8, bit(5), false, 0},
		{0x1e0, bit(1) | bit(5), true, bit(5)},
		{0x1ec, bit(5), false, 0},
	};

	model->set_reset_handler(count_reset);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.offset);
		resets = 0;
		writel(c.value, IOMEM(CCM + c.offset));
		EXPECT_EQ(resets, c.reset ? 1 : 0);
		EXPECT_EQ(readl(IOMEM(CCM + 0x1e0)), c.after);
	}
}

TEST_F(imx28_clocks, model_reset_bit_resets_the_board)
{
	EXPECT_EXIT(writel(bit(1), IOMEM(CCM + 0x1e4)), [](int) { return true; }, "");
}

TEST_F(imx28_clocks, model_refuses_what_it_does_not_have)
{
	struct {
		const char *what;
		void (*access)();
		const char *message;
	} cases[] = {
		{"no register", [] { readl(IOMEM(CCM + 0x10)); }, "is not modelled"},
		{"past the registers", [] { readl(IOMEM(CCM + 0x200)); }, "is not modelled"},
		{"read of an alias", [] { readl(IOMEM(CCM + 0x94)); }, "is not modelled"},
		{"byte access", [] { readb(IOMEM(CCM + 0x90)); }, "is not modelled"},
		{"halfword write", [] { writew(1, IOMEM(CCM + 0x70)); }, "is not modelled"},
		{"unused PLL bit", [] { writel(bit(0), IOMEM(CCM + 0x04)); }, "does not have"},
		{"busy bit through an alias", [] { writel(bit(29), IOMEM(CCM + 0x94)); }, "does not have"},
		{"divider bits past the field", [] { writel(0x400, IOMEM(CCM + 0x70)); }, "does not have"},
		{"chip reset's neighbour", [] { writel(bit(0), IOMEM(CCM + 0x1e4)); }, "does not have"},
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EXIT(c.access(), ::testing::ExitedWithCode(3), c.message);
	}
}
