// The fixed-rate clock: a root of the tree (a crystal) that is always on.

#include "clk.h"
#include "errno.h"
#include "malloc.h"

namespace vexmoor {

static unsigned long clk_fixed_recalc_rate(clk *clk, unsigned long parent_rate)
{
	return owner_of<&clk_fixed::clk>(clk)->rate;
}

constexpr clk_ops clk_fixed_ops = {
	.is_enabled = clk_is_enabled_always,
	.recalc_rate = clk_fixed_recalc_rate,
};

clk *clk_fixed(const char *name, int rate)
{
	auto *fix = static_cast<struct clk_fixed *>(xzalloc(sizeof(struct clk_fixed)));

	fix->rate = static_cast<unsigned long>(rate);
	clk_init_one(&fix->clk, &clk_fixed_ops, name, nullptr);

	return clk_register_or_free(&fix->clk, fix);
}

} // namespace vexmoor
