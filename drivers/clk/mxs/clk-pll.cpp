// The i.MX28 PLL: a fixed output rate, switched by a power bit and a gate
// (bit 31, set = off) in its control register.

#include "clock.h"
#include "drivers/clk/mxs/clk-mxs.h"
#include "errno.h"
#include "io.h"
#include "malloc.h"

namespace vexmoor {

// PLLnCTRL0: the output gate; the power bit's number differs per PLL.
constexpr u32 PLLCTRL0_CLKGATE = 1u << 31;
// The PLL needs this long after power-up before its output is stable.
constexpr unsigned long PLL_LOCK_US = 10;

static struct clk_pll *to_pll(clk *clk)
{
	return owner_of<&clk_pll::clk>(clk);
}

static int clk_pll_enable(clk *clk)
{
	struct clk_pll *pll = to_pll(clk);

	stmp_set(1u << pll->power, pll->base);
	udelay(PLL_LOCK_US);
	stmp_clr(PLLCTRL0_CLKGATE, pll->base);

	return 0;
}

static void clk_pll_disable(clk *clk)
{
	struct clk_pll *pll = to_pll(clk);

	stmp_set(PLLCTRL0_CLKGATE, pll->base);
	stmp_clr(1u << pll->power, pll->base);
}

static int clk_pll_is_enabled(clk *clk)
{
	return !(readl(to_pll(clk)->base) & PLLCTRL0_CLKGATE);
}

static unsigned long clk_pll_recalc_rate(clk *clk, unsigned long parent_rate)
{
	return to_pll(clk)->rate;
}

constexpr clk_ops clk_pll_ops = {
	.enable = clk_pll_enable,
	.disable = clk_pll_disable,
	.is_enabled = clk_pll_is_enabled,
	.recalc_rate = clk_pll_recalc_rate,
};

clk *mxs_clk_pll(const char *name, const char *parent_name, void *base, u8 power,
		 unsigned long rate)
{
	auto *pll = clk_new_one<struct clk_pll>(&clk_pll_ops, name, parent_name);

	pll->base = base;
	pll->power = power;
	pll->rate = rate;

	return clk_register_or_free(&pll->clk, pll);
}

} // namespace vexmoor
