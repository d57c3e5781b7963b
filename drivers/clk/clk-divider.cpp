// The divider clock: a register field divides the parent's rate. The field
// holds the divider minus one, or with the one-based flag the divider itself
// (0 counting as 1).

#include "clk.h"
#include "errno.h"
#include "io.h"
#include "malloc.h"

namespace vexmoor {

static struct clk_divider *to_divider(clk *clk)
{
	return owner_of<&clk_divider::clk>(clk);
}

static u32 field_mask(const struct clk_divider *d)
{
	return d->width >= 32 ? ~0u : (1u << d->width) - 1;
}

static bool one_based(const struct clk_divider *d)
{
	return d->flags & CLK_DIVIDER_ONE_BASED;
}

static unsigned long clk_divider_recalc_rate(clk *clk, unsigned long parent_rate)
{
	struct clk_divider *d = to_divider(clk);
	u32 field = (readl(d->reg) >> d->shift) & field_mask(d);
	u64 div;

	if (one_based(d))
		div = field ? field : 1;
	else
		div = u64(field) + 1;

	return static_cast<unsigned long>(parent_rate / div);
}

// The smallest divider that does not exceed the wanted rate, within what
// the field can hold. parent_rate is not 0.
static unsigned long divider_for(const struct clk_divider *d, unsigned long rate,
				 unsigned long parent_rate)
{
	if (rate > parent_rate)
		rate = parent_rate;
	if (rate < 1)
		rate = 1;

	unsigned long div = parent_rate / rate + (parent_rate % rate ? 1 : 0);
	u64 max = one_based(d) ? u64(field_mask(d)) : u64(field_mask(d)) + 1;

	return div > max ? static_cast<unsigned long>(max) : div;
}

static long clk_divider_round_rate(clk *clk, unsigned long rate, unsigned long *parent_rate)
{
	if (*parent_rate == 0)
		return 0;

	return static_cast<long>(*parent_rate / divider_for(to_divider(clk), rate, *parent_rate));
}

static int clk_divider_set_rate(clk *clk, unsigned long rate, unsigned long parent_rate)
{
	struct clk_divider *d = to_divider(clk);

	// Without an input there is no divider to choose (and none that would
	// not come out as 0).
	if (parent_rate == 0)
		return -EINVAL;

	unsigned long div = divider_for(d, rate, parent_rate);
	u32 field = static_cast<u32>(one_based(d) ? div : div - 1);
	u32 val = readl(d->reg);

	val &= ~(field_mask(d) << d->shift);
	val |= (field & field_mask(d)) << d->shift;
	writel(val, d->reg);

	return 0;
}

constinit const clk_ops clk_divider_ops = {
	.recalc_rate = clk_divider_recalc_rate,
	.round_rate = clk_divider_round_rate,
	.set_rate = clk_divider_set_rate,
};

static clk *divider_create(const char *name, const char *parent, void *reg, u8 shift, u8 width,
			   unsigned flags)
{
	auto *d = clk_new_one<struct clk_divider>(&clk_divider_ops, name, parent);

	d->shift = shift;
	d->width = width;
	d->reg = reg;
	d->flags = flags;

	return clk_register_or_free(&d->clk, d);
}

clk *clk_divider(const char *name, const char *parent, void *reg, u8 shift, u8 width)
{
	return divider_create(name, parent, reg, shift, width, 0);
}

clk *clk_divider_one_based(const char *name, const char *parent, void *reg, u8 shift, u8 width)
{
	return divider_create(name, parent, reg, shift, width, CLK_DIVIDER_ONE_BASED);
}

} // namespace vexmoor
