// The device-to-clock table: drivers find their clock by the base address of
// their device's registers or by device and connection name.

#include "clk.h"
#include "driver.h"
#include "errno.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

// Marks an entry that is found by name, never by address.
constexpr unsigned long CLKDEV_NO_PHYSBASE = 0xffffffff;

// The lookup entries, in registration order.
constinit static intrusive_list<&clk_lookup::node> clocks;

static clk *clk_find_physbase(unsigned long base, const char *con_id)
{
	clk *found = ERR_PTR<clk>(-ENOSYS);

	for (struct clk_lookup &cl : clocks) {
		if (cl.physbase == CLKDEV_NO_PHYSBASE || cl.physbase != base)
			continue;
		// An entry without connection name serves every connection of the
		// device unless a later one names the asked connection.
		if (!cl.con_id) {
			found = cl.clk;
			continue;
		}
		if (con_id && !strcmp(cl.con_id, con_id))
			return cl.clk;
	}

	return found;
}

clk *clk_get(device_d *dev, const char *con_id)
{
	if (dev && dev->resource && dev->num_resources > 0) {
		clk *c = clk_find_physbase(dev->resource[0].start, con_id);
		if (!IS_ERR_OR_NULL(c))
			return c;
	}

	return clk_get_sys(dev ? dev_id(dev) : nullptr, con_id);
}

clk *clk_get_sys(const char *dev_id, const char *con_id)
{
	struct clk_lookup *best = nullptr;
	int best_score = 0;

	for (struct clk_lookup &cl : clocks) {
		int score = 0;

		if (cl.dev_id) {
			if (!dev_id || strcmp(cl.dev_id, dev_id))
				continue;
			score += 2;
		}
		if (cl.con_id) {
			if (!con_id || strcmp(cl.con_id, con_id))
				continue;
			score += 1;
		}

		if (score > best_score) {
			best = &cl;
			best_score = score;
			if (score == 3)
				break;
		}
	}

	return best ? best->clk : ERR_PTR<clk>(-ENOENT);
}

void clkdev_add(struct clk_lookup *cl)
{
	if (cl->dev_id)
		cl->physbase = CLKDEV_NO_PHYSBASE;
	clocks.push_back(*cl);
}

int clkdev_add_physbase(clk *clk, unsigned long base, const char *id)
{
	auto *cl = static_cast<struct clk_lookup *>(xzalloc(sizeof(struct clk_lookup)));

	cl->clk = clk;
	cl->physbase = base;
	cl->con_id = id;
	clkdev_add(cl);

	return 0;
}

} // namespace vexmoor
