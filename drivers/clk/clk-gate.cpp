// The gate clock: one register bit switches the parent's clock through. An
// inverted gate is off while its bit is set, as most of the i.MX28's are.

#include "clk.h"
#include "errno.h"
#include "io.h"
#include "malloc.h"

namespace vexmoor {

// Switches a clock by rewriting one bit of a register that may hold other fields. The framework
// calls in through clk_gate_ops, to_gate recovers the record around the clk, and gate_write and
// clk_gate_is_enabled apply the same polarity flag. There is no rate operation, so a gate reports
// its parent's rate.
static struct clk_gate *to_gate(clk *clk)
{
	return owner_of<&clk_gate::clk>(clk);
}

static bool inverted(const struct clk_gate *g)
{
	return g->flags & CLK_GATE_INVERTED;
}

static void gate_write(struct clk_gate *g, bool on)
{
	u32 val = readl(g->reg);
	u32 bit = 1u << g->shift;

	// Inversion swaps the two cases: switching on an inverted gate clears the bit, switching it
	// off sets it.
	if (on != inverted(g))
		val |= bit;
	else
		val &= ~bit;
	writel(val, g->reg);
}

static int clk_gate_enable(clk *clk)
{
	gate_write(to_gate(clk), true);
	return 0;
}

static void clk_gate_disable(clk *clk)
{
	gate_write(to_gate(clk), false);
}

static int clk_gate_is_enabled(clk *clk)
{
	struct clk_gate *g = to_gate(clk);
	bool set = readl(g->reg) & (1u << g->shift);

	return set != inverted(g);
}

constexpr clk_ops clk_gate_ops = {
	.enable = clk_gate_enable,
	.disable = clk_gate_disable,
	.is_enabled = clk_gate_is_enabled,
};

// Leaves the clock unregistered, so clk_gate_inverted can still set its flag before lookups can
// find it.
clk *clk_gate_alloc(const char *name, const char *parent, void *reg, u8 shift)
{
	auto *g = clk_new_one<struct clk_gate>(&clk_gate_ops, name, parent);

	g->reg = reg;
	g->shift = shift;

	return &g->clk;
}

static clk *gate_register(clk *g)
{
	return clk_register_or_free(g, to_gate(g));
}

clk *clk_gate(const char *name, const char *parent, void *reg, u8 shift)
{
	return gate_register(clk_gate_alloc(name, parent, reg, shift));
}

clk *clk_gate_inverted(const char *name, const char *parent, void *reg, u8 shift)
{
	clk *g = clk_gate_alloc(name, parent, reg, shift);

	to_gate(g)->flags |= CLK_GATE_INVERTED;
	return gate_register(g);
}

} // namespace vexmoor
