// The i.MX28 divider: a one-based generic divider whose register reports a
// change of the divider in progress through a busy bit.

#include "drivers/clk/mxs/clk-mxs.h"
#include "errno.h"
#include "io.h"
#include "iopoll.h"
#include "malloc.h"

namespace vexmoor {

// The busy bit clears within a few cycles of the running clock; a divider
// that stays busy this long belongs to a clock that has stopped.
constexpr u64 CLK_DIV_BUSY_TIMEOUT_NS = 10 * MSECOND;

static struct clk_div *to_div(clk *clk)
{
	return owner_of<&clk_div::divider>(owner_of<&clk_divider::clk>(clk));
}

static unsigned long clk_div_recalc_rate(clk *clk, unsigned long parent_rate)
{
	return to_div(clk)->ops->recalc_rate(clk, parent_rate);
}

static long clk_div_round_rate(clk *clk, unsigned long rate, unsigned long *parent_rate)
{
	return to_div(clk)->ops->round_rate(clk, rate, parent_rate);
}

static int clk_div_set_rate(clk *clk, unsigned long rate, unsigned long parent_rate)
{
	struct clk_div *div = to_div(clk);

	int ret = div->ops->set_rate(clk, rate, parent_rate);
	if (ret)
		return ret;

	// The busy bit clears only while the clock runs.
	if (!clk_is_enabled(clk))
		return 0;
	u32 val;
	const u32 busy = 1u << div->busy;
	return readl_poll_timeout(div->reg, val, [busy](u32 v) { return !(v & busy); },
				  CLK_DIV_BUSY_TIMEOUT_NS);
}

constexpr clk_ops clk_div_ops = {
	.recalc_rate = clk_div_recalc_rate,
	.round_rate = clk_div_round_rate,
	.set_rate = clk_div_set_rate,
};

clk *mxs_clk_div(const char *name, const char *parent_name, void *reg, u8 shift, u8 width,
		 u8 busy)
{
	auto *div = static_cast<struct clk_div *>(xzalloc(sizeof(struct clk_div)));

	div->parent = parent_name;
	div->ops = &clk_divider_ops;
	div->reg = reg;
	div->busy = busy;
	div->divider.shift = shift;
	div->divider.width = width;
	div->divider.reg = reg;
	div->divider.parent = parent_name;
	div->divider.flags = CLK_DIVIDER_ONE_BASED;
	clk_init_one(&div->divider.clk, &clk_div_ops, name, &div->parent);

	return clk_register_or_free(&div->divider.clk, div);
}

} // namespace vexmoor
