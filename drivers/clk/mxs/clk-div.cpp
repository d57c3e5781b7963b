// The i.MX28 divider: a one-based generic divider whose register reports a
// change of the divider in progress through a busy bit.

#include "drivers/clk/mxs/clk-mxs.h"
#include "errno.h"
#include "io.h"
#include "malloc.h"

namespace vexmoor {

static struct clk_div *to_div(clk *clk)
{
	return static_cast<struct clk_div *>(clk);
}

static unsigned long clk_div_recalc_rate(clk *clk, unsigned long parent_rate)
{
	return to_div(clk)->divider_ops->recalc_rate(clk, parent_rate);
}

static long clk_div_round_rate(clk *clk, unsigned long rate, unsigned long *parent_rate)
{
	return to_div(clk)->divider_ops->round_rate(clk, rate, parent_rate);
}

static int clk_div_set_rate(clk *clk, unsigned long rate, unsigned long parent_rate)
{
	struct clk_div *div = to_div(clk);

	int ret = div->divider_ops->set_rate(clk, rate, parent_rate);
	if (ret)
		return ret;

	// The busy bit clears only while the clock runs. The hardware gives no
	// bound for the change, so neither does this wait.
	if (clk_is_enabled(clk))
		while (readl(div->reg) & (1u << div->busy))
			;

	return 0;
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

	div->divider_ops = &clk_divider_ops;
	div->busy = busy;
	div->shift = shift;
	div->width = width;
	div->reg = reg;
	div->parent = parent_name;
	// The divider's flags, not the clock's.
	div->clk_divider::flags = CLK_DIVIDER_ONE_BASED;
	div->ops = &clk_div_ops;
	div->name = name;
	div->parent_names = &div->parent;
	div->num_parents = 1;

	int ret = clk_register(div);
	if (ret) {
		free(div);
		return ERR_PTR<clk>(ret);
	}

	return div;
}

} // namespace vexmoor
