// The clock framework: named clocks with operation tables, parents resolved
// by name, rates computed from the root on every call.
#pragma once

#include "intrusive_list.h"
#include "malloc.h"
#include "types.h"

namespace vexmoor {

struct clk;
struct device_d;

struct clk_ops {
	int (*enable)(clk *clk);
	void (*disable)(clk *clk);
	int (*is_enabled)(clk *clk);
	unsigned long (*recalc_rate)(clk *clk, unsigned long parent_rate);
	long (*round_rate)(clk *clk, unsigned long rate, unsigned long *parent_rate);
	int (*set_parent)(clk *clk, u8 index);
	int (*get_parent)(clk *clk);
	int (*set_rate)(clk *clk, unsigned long rate, unsigned long parent_rate);
};

struct clk {
	const clk_ops *ops;
	int enable_count;
	list_node list; // in the clocks' registry
	const char *name;
	const char **parent_names;
	int num_parents;
	clk **parents;
	unsigned long flags;
};

struct clk_fixed {
	struct clk clk;
	unsigned long rate;
};

struct clk_fixed_factor {
	struct clk clk;
	int mult;
	int div;
	const char *parent;
};

constexpr unsigned CLK_DIVIDER_ONE_BASED = 1;

struct clk_divider {
	struct clk clk;
	u8 shift;
	u8 width;
	void *reg;
	const char *parent;
	unsigned flags;
};

struct clk_mux {
	struct clk clk;
	void *reg;
	int shift;
	int width;
};

constexpr unsigned CLK_GATE_INVERTED = 1;

struct clk_gate {
	struct clk clk;
	void *reg;
	int shift;
	const char *parent;
	unsigned flags;
};

struct clk_lookup {
	list_node node; // in the lookup table
	unsigned long physbase;
	const char *dev_id;
	const char *con_id;
	struct clk *clk;
};

extern const clk_ops clk_divider_ops;

[[nodiscard]] int clk_register(clk *clk);
// Fills in the clock of a kind's record: its operations, its name and the
// one parent named by *parent (none when parent is null).
void clk_init_one(clk *clk, const clk_ops *ops, const char *name, const char **parent);
// A new, zeroed record of a clock kind T with one parent (its members clk
// and parent), filled in by clk_init_one; the kind's own fields are the
// caller's to set.
template <typename T>
T *clk_new_one(const clk_ops *ops, const char *name, const char *parent)
{
	auto *rec = static_cast<T *>(xzalloc(sizeof(T)));
	rec->parent = parent;
	clk_init_one(&rec->clk, ops, name, &rec->parent);
	return rec;
}
// Registers the clock of a kind's record; on failure the record is freed
// and the error comes back as a pointer.
[[nodiscard]] clk *clk_register_or_free(clk *clk, void *record);
clk *clk_lookup(const char *name);

[[nodiscard]] clk *clk_fixed(const char *name, int rate);
[[nodiscard]] clk *clk_fixed_factor(const char *name, const char *parent, unsigned int mult,
				    unsigned int div);
[[nodiscard]] clk *clk_mux_alloc(const char *name, void *reg, u8 shift, u8 width,
				 const char **parents, u8 num_parents);
[[nodiscard]] clk *clk_mux(const char *name, void *reg, u8 shift, u8 width, const char **parents,
			   u8 num_parents);
[[nodiscard]] clk *clk_gate_alloc(const char *name, const char *parent, void *reg, u8 shift);
[[nodiscard]] clk *clk_gate(const char *name, const char *parent, void *reg, u8 shift);
[[nodiscard]] clk *clk_gate_inverted(const char *name, const char *parent, void *reg, u8 shift);
[[nodiscard]] clk *clk_divider(const char *name, const char *parent, void *reg, u8 shift, u8 width);
[[nodiscard]] clk *clk_divider_one_based(const char *name, const char *parent, void *reg, u8 shift,
					 u8 width);

[[nodiscard]] int clk_enable(clk *clk);
void clk_disable(clk *clk);
int clk_is_enabled(clk *clk);
int clk_is_enabled_always(clk *clk);
unsigned long clk_get_rate(clk *clk);
[[nodiscard]] int clk_set_rate(clk *clk, unsigned long rate);
clk *clk_get_parent(clk *clk);
[[nodiscard]] int clk_set_parent(clk *clk, struct clk *parent);

[[nodiscard]] clk *clk_get(device_d *dev, const char *con_id);
[[nodiscard]] clk *clk_get_sys(const char *dev_id, const char *con_id);
void clkdev_add(struct clk_lookup *cl);
[[nodiscard]] int clkdev_add_physbase(clk *clk, unsigned long base, const char *id);

// Clock-change clients (nothing in this system announces a change).
struct notifier_block {
	int (*notifier_call)(notifier_block *nb, unsigned long event, void *data);
	list_node list; // in the clients' list
};
[[nodiscard]] int clock_register_client(notifier_block *nb);
// A client must leave before its record is freed.
void clock_unregister_client(notifier_block *nb);

} // namespace vexmoor
