// The multiplexer clock: a register field selects one of several parents by
// its index in the creator's list of parent names.

#include "clk.h"
#include "errno.h"
#include "io.h"
#include "malloc.h"

namespace vexmoor {

// Reads and writes the parent index in a register field, while clk.cpp turns that index into a
// clock through the list of names. With no rate operation, the mux passes on the rate of whichever
// parent is selected.
static struct clk_mux *to_mux(clk *clk)
{
	return owner_of<&clk_mux::clk>(clk);
}

static u32 field_mask(const struct clk_mux *m)
{
	// Shifting a 32-bit value by 32 is undefined, so a full-width field gets its mask directly;
	// width 1 gives 1.
	return m->width >= 32 ? ~0u : (1u << m->width) - 1;
}

static int clk_mux_get_parent(clk *clk)
{
	struct clk_mux *m = to_mux(clk);

	return static_cast<int>((readl(m->reg) >> m->shift) & field_mask(m));
}

static int clk_mux_set_parent(clk *clk, u8 idx)
{
	struct clk_mux *m = to_mux(clk);
	u32 val = readl(m->reg);

	val &= ~(field_mask(m) << m->shift);
	// The mask keeps an index too large for the field out of the neighbouring bits.
	val |= (u32(idx) & field_mask(m)) << m->shift;
	writel(val, m->reg);

	return 0;
}

constexpr clk_ops clk_mux_ops = {
	.set_parent = clk_mux_set_parent,
	.get_parent = clk_mux_get_parent,
};

// The parents array is kept by pointer, so it must live as long as the clock.
clk *clk_mux_alloc(const char *name, void *reg, u8 shift, u8 width, const char **parents,
		   u8 num_parents)
{
	auto *m = static_cast<struct clk_mux *>(xzalloc(sizeof(struct clk_mux)));

	m->reg = reg;
	m->shift = shift;
	m->width = width;
	m->clk.ops = &clk_mux_ops;
	m->clk.name = name;
	m->clk.parent_names = parents;
	m->clk.num_parents = num_parents;

	return &m->clk;
}

clk *clk_mux(const char *name, void *reg, u8 shift, u8 width, const char **parents,
	     u8 num_parents)
{
	clk *m = clk_mux_alloc(name, reg, shift, width, parents, num_parents);
	return clk_register_or_free(m, to_mux(m));
}

} // namespace vexmoor
