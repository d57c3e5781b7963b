// The clock framework: the list of all clocks, lookup by name, enabling with
// use counts along the parent chain, rates computed from the root on every
// call, and changes of rate and parent. Also the list of clock-change clients.

#include "clk.h"
#include "errno.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

// All registered clocks, in registration order.
constinit static intrusive_list<&clk::list> clk_list;

// Clients told about clock changes (nothing in this system announces one).
constinit static intrusive_list<&notifier_block::list> clock_clients;

static bool is_real(const clk *c)
{
	return !IS_ERR_OR_NULL(c);
}

void clk_init_one(clk *clk, const clk_ops *ops, const char *name, const char **parent)
{
	clk->ops = ops;
	clk->name = name;
	clk->parent_names = parent;
	clk->num_parents = parent ? 1 : 0;
}

clk *clk_register_or_free(clk *clk, void *record)
{
	if (int ret = clk_register(clk)) {
		free(record);
		return ERR_PTR<struct clk>(ret);
	}
	return clk;
}

int clk_register(clk *clk)
{
	clk->parents = static_cast<struct clk **>(
		xzalloc(static_cast<size_t>(clk->num_parents) * sizeof(struct clk *)));
	clk_list.push_back(*clk);
	return 0;
}

clk *clk_lookup(const char *name)
{
	if (!name)
		return ERR_PTR<clk>(-ENODEV);

	for (clk &c : clk_list)
		if (!strcmp(c.name, name))
			return &c;

	return ERR_PTR<clk>(-ENODEV);
}

clk *clk_get_parent(clk *clk)
{
	if (IS_ERR(clk))
		return clk;
	if (clk->num_parents == 0)
		return ERR_PTR<struct clk>(-ENODEV);

	int idx = 0;
	if (clk->num_parents > 1) {
		if (!clk->ops->get_parent)
			return ERR_PTR<struct clk>(-EINVAL);
		idx = clk->ops->get_parent(clk);
		// Compared unsigned: a negative index is out of range as well.
		if (static_cast<unsigned>(idx) >= static_cast<unsigned>(clk->num_parents))
			return ERR_PTR<struct clk>(-ENODEV);
	}

	// An unresolved slot keeps the failed lookup, so the next call tries
	// again: clocks may be created in any order.
	if (IS_ERR_OR_NULL(clk->parents[idx]))
		clk->parents[idx] = clk_lookup(clk->parent_names[idx]);

	return clk->parents[idx];
}

int clk_enable(clk *clk)
{
	if (IS_ERR(clk))
		return static_cast<int>(PTR_ERR(clk));

	if (clk->enable_count == 0) {
		struct clk *parent = clk_get_parent(clk);

		if (is_real(parent)) {
			int ret = clk_enable(parent);
			if (ret)
				return ret;
		}

		if (clk->ops->enable) {
			int ret = clk->ops->enable(clk);
			if (ret) {
				if (is_real(parent))
					clk_disable(parent);
				return ret;
			}
		}
	}

	clk->enable_count++;
	return 0;
}

void clk_disable(clk *clk)
{
	if (IS_ERR(clk) || clk->enable_count == 0)
		return;

	if (--clk->enable_count)
		return;

	if (clk->ops->disable)
		clk->ops->disable(clk);

	struct clk *parent = clk_get_parent(clk);
	if (is_real(parent))
		clk_disable(parent);
}

int clk_is_enabled(clk *clk)
{
	if (IS_ERR(clk))
		return 0;

	while (!IS_ERR(clk)) {
		int on;

		if (clk->ops->is_enabled)
			on = clk->ops->is_enabled(clk);
		else if (clk->ops->enable)
			on = clk->enable_count != 0;
		else
			on = 1;

		if (!on)
			return 0;

		clk = clk_get_parent(clk);
	}

	// The chain ended at a clock without a parent (or a missing one).
	return 1;
}

int clk_is_enabled_always(clk *clk)
{
	return 1;
}

static unsigned long parent_rate(clk *clk)
{
	struct clk *parent = clk_get_parent(clk);

	return is_real(parent) ? clk_get_rate(parent) : 0;
}

unsigned long clk_get_rate(clk *clk)
{
	if (IS_ERR(clk))
		return 0;

	unsigned long rate = parent_rate(clk);

	if (clk->ops->recalc_rate)
		return clk->ops->recalc_rate(clk, rate);

	return rate;
}

int clk_set_rate(clk *clk, unsigned long rate)
{
	if (IS_ERR(clk))
		return static_cast<int>(PTR_ERR(clk));
	if (!clk->ops->set_rate)
		return -ENOSYS;

	return clk->ops->set_rate(clk, rate, parent_rate(clk));
}

int clk_set_parent(clk *clk, struct clk *parent)
{
	if (IS_ERR(clk))
		return static_cast<int>(PTR_ERR(clk));
	if (clk->num_parents == 0 || !clk->ops->set_parent)
		return -EINVAL;

	for (int i = 0; i < clk->num_parents; i++) {
		if (IS_ERR_OR_NULL(clk->parents[i]))
			clk->parents[i] = clk_lookup(clk->parent_names[i]);

		// Only a real clock occupies a slot: an unresolved slot holds an
		// error pointer that must not match an error pointer passed in.
		if (is_real(clk->parents[i]) && clk->parents[i] == parent)
			return clk->ops->set_parent(clk, static_cast<u8>(i));
	}

	return -EINVAL;
}

int clock_register_client(notifier_block *nb)
{
	clock_clients.push_back(*nb);
	return 0;
}

void clock_unregister_client(notifier_block *nb)
{
	clock_clients.remove(*nb);
}

} // namespace vexmoor
