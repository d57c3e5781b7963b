// The fixed-factor clock: its parent's rate divided and then multiplied by
// constants (the 32 kHz and real-time clock dividers of the crystal).

#include "clk.h"
#include "errno.h"
#include "malloc.h"

namespace vexmoor {

static unsigned long clk_fixed_factor_recalc_rate(clk *clk, unsigned long parent_rate)
{
	auto *f = owner_of<&clk_fixed_factor::clk>(clk);

	// A factor of zero makes no clock rather than a division by zero.
	if (f->div == 0)
		return 0;

	// Dividing first, as the hardware's counters do.
	return parent_rate / static_cast<unsigned>(f->div) * static_cast<unsigned>(f->mult);
}

constexpr clk_ops clk_fixed_factor_ops = {
	.recalc_rate = clk_fixed_factor_recalc_rate,
};

clk *clk_fixed_factor(const char *name, const char *parent, unsigned int mult, unsigned int div)
{
	auto *f = clk_new_one<struct clk_fixed_factor>(&clk_fixed_factor_ops, name, parent);

	f->mult = static_cast<int>(mult);
	f->div = static_cast<int>(div);

	return clk_register_or_free(&f->clk, f);
}

} // namespace vexmoor
