// The i.MX28 fractional reference clock: parent rate x 18 / fraction, with
// the fraction between 18 and 35, one byte of a register shared by four.

#include "drivers/clk/mxs/clk-mxs.h"
#include "errno.h"
#include "io.h"
#include "malloc.h"

namespace vexmoor {

constexpr u32 FRAC_MASK = 0x3f;
constexpr u32 FRAC_CLKGATE = 1u << 7;
constexpr u64 FRAC_MIN = 18;
constexpr u64 FRAC_MAX = 35;

static struct clk_ref *to_ref(clk *clk)
{
	return owner_of<&clk_ref::clk>(clk);
}

static unsigned shift_of(const struct clk_ref *ref)
{
	return ref->idx * 8u;
}

static int clk_ref_enable(clk *clk)
{
	struct clk_ref *ref = to_ref(clk);

	stmp_clr(FRAC_CLKGATE << shift_of(ref), ref->reg);
	return 0;
}

static void clk_ref_disable(clk *clk)
{
	struct clk_ref *ref = to_ref(clk);

	stmp_set(FRAC_CLKGATE << shift_of(ref), ref->reg);
}

static int clk_ref_is_enabled(clk *clk)
{
	struct clk_ref *ref = to_ref(clk);

	return !(readl(ref->reg) & (FRAC_CLKGATE << shift_of(ref)));
}

static unsigned long clk_ref_recalc_rate(clk *clk, unsigned long parent_rate)
{
	struct clk_ref *ref = to_ref(clk);
	u64 frac = (readl(ref->reg) >> shift_of(ref)) & FRAC_MASK;

	// The hardware keeps the fraction at 18 or more; a field that reads 0
	// gives no clock instead of a division by zero.
	if (frac == 0)
		return 0;

	return static_cast<unsigned long>(u64(parent_rate) * FRAC_MIN / frac);
}

// The fraction that comes nearest to the wanted rate; rate is not 0.
static u64 frac_for(unsigned long rate, unsigned long parent_rate)
{
	u64 frac = (u64(parent_rate) * FRAC_MIN + rate / 2) / rate;

	if (frac < FRAC_MIN)
		frac = FRAC_MIN;
	if (frac > FRAC_MAX)
		frac = FRAC_MAX;

	return frac;
}

static long clk_ref_round_rate(clk *clk, unsigned long rate, unsigned long *parent_rate)
{
	if (rate == 0)
		return -EINVAL;

	return static_cast<long>(u64(*parent_rate) * FRAC_MIN / frac_for(rate, *parent_rate));
}

static int clk_ref_set_rate(clk *clk, unsigned long rate, unsigned long parent_rate)
{
	struct clk_ref *ref = to_ref(clk);

	if (rate == 0)
		return -EINVAL;

	u32 frac = static_cast<u32>(frac_for(rate, parent_rate));
	u32 val = readl(ref->reg);

	val &= ~(FRAC_MASK << shift_of(ref));
	val |= frac << shift_of(ref);
	writel(val, ref->reg);

	return 0;
}

constexpr clk_ops clk_ref_ops = {
	.enable = clk_ref_enable,
	.disable = clk_ref_disable,
	.is_enabled = clk_ref_is_enabled,
	.recalc_rate = clk_ref_recalc_rate,
	.round_rate = clk_ref_round_rate,
	.set_rate = clk_ref_set_rate,
};

clk *mxs_clk_ref(const char *name, const char *parent_name, void *reg, u8 idx)
{
	auto *ref = clk_new_one<struct clk_ref>(&clk_ref_ops, name, parent_name);

	ref->reg = reg;
	ref->idx = idx;

	return clk_register_or_free(&ref->clk, ref);
}

} // namespace vexmoor
