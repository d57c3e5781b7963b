// The clock framework over registers in host memory: use counts and parent
// enabling, rates of the generic kinds, parent changes and the lookups of
// device clocks. Clocks and lookups are never removed, so every test uses
// names and addresses of its own.
// The loader's error numbers before any host header, whose macros of the
// same names (and values) would otherwise stand in the constants' place.
#include "errno.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "clk.h"
#include "driver.h"

using namespace vexmoor;

namespace {

// Registers in host memory (outside the SoC's space, plain memory in the
// simulation). Static storage: the clocks that use them live for the run.
u32 *host_reg(u32 init)
{
	static u32 pool[128];
	static unsigned used;
	if (used == std::size(pool))
		return nullptr;
	pool[used] = init;
	return &pool[used++];
}

// A clock kind that records the calls of the framework.
std::vector<std::string> calls;

struct logging_clk {
	struct clk clk;
	const char *parent;
	int enable_result;
	bool on;
};

int logging_enable(struct clk *c)
{
	auto *l = owner_of<&logging_clk::clk>(c);
	calls.push_back(std::string("enable ") + c->name);
	if (!l->enable_result)
		l->on = true;
	return l->enable_result;
}

void logging_disable(struct clk *c)
{
	owner_of<&logging_clk::clk>(c)->on = false;
	calls.push_back(std::string("disable ") + c->name);
}

int logging_is_enabled(struct clk *c)
{
	return owner_of<&logging_clk::clk>(c)->on;
}

constexpr clk_ops logging_ops = {
	.enable = logging_enable,
	.disable = logging_disable,
	.is_enabled = logging_is_enabled,
	.recalc_rate = nullptr,
	.round_rate = nullptr,
	.set_parent = nullptr,
	.get_parent = nullptr,
	.set_rate = nullptr,
};

logging_clk *logging(const char *name, const char *parent, int enable_result = 0)
{
	static logging_clk pool[16];
	static unsigned used;
	logging_clk *l = &pool[used++];
	l->clk.ops = &logging_ops;
	l->clk.name = name;
	l->parent = parent;
	l->enable_result = enable_result;
	if (parent) {
		l->clk.parent_names = &l->parent;
		l->clk.num_parents = 1;
	}
	EXPECT_EQ(clk_register(&l->clk), 0);
	return l;
}

} // namespace

TEST(clk, enable_counts_and_parents)
{
	logging_clk *root = logging("cnt_root", nullptr);
	logging_clk *child = logging("cnt_child", "cnt_root");
	calls.clear();

	ASSERT_EQ(clk_enable(&child->clk), 0);
	ASSERT_EQ(clk_enable(&child->clk), 0);
	// The parent is switched on first, and only once.
	EXPECT_EQ(calls, (std::vector<std::string>{"enable cnt_root", "enable cnt_child"}));
	EXPECT_EQ(child->clk.enable_count, 2);
	EXPECT_EQ(root->clk.enable_count, 1);

	calls.clear();
	clk_disable(&child->clk);
	EXPECT_TRUE(calls.empty());
	EXPECT_EQ(clk_is_enabled(&child->clk), 1);
	EXPECT_EQ(root->clk.enable_count, 1);

	clk_disable(&child->clk);
	EXPECT_EQ(calls, (std::vector<std::string>{"disable cnt_child", "disable cnt_root"}));
	EXPECT_EQ(child->clk.enable_count, 0);
	EXPECT_EQ(root->clk.enable_count, 0);

	// A disable too many changes nothing.
	calls.clear();
	clk_disable(&child->clk);
	EXPECT_TRUE(calls.empty());
	EXPECT_EQ(child->clk.enable_count, 0);
}

TEST(clk, failed_enable_disables_the_parent_again)
{
	logging_clk *root = logging("fail_root", nullptr);
	logging_clk *child = logging("fail_child", "fail_root", -EIO);
	calls.clear();

	EXPECT_EQ(clk_enable(&child->clk), -EIO);
	EXPECT_EQ(calls, (std::vector<std::string>{"enable fail_root", "enable fail_child",
						   "disable fail_root"}));
	EXPECT_EQ(child->clk.enable_count, 0);
	EXPECT_EQ(root->clk.enable_count, 0);

	// A failing parent stops the enable before the child is touched.
	logging_clk *grandchild = logging("fail_grandchild", "fail_child");
	calls.clear();
	EXPECT_EQ(clk_enable(&grandchild->clk), -EIO);
	EXPECT_EQ(grandchild->clk.enable_count, 0);
	EXPECT_EQ(std::count(calls.begin(), calls.end(), "enable fail_grandchild"), 0);
}

TEST(clk, gates_switch_their_bit_and_report_the_chain)
{
	u32 *reg = host_reg(0x00f0000f);
	clk *root = clk_fixed("gate_root", 1000);
	clk *outer = clk_gate("gate_outer", "gate_root", reg, 8);
	clk *inner = clk_gate_inverted("gate_inner", "gate_outer", reg, 4);
	ASSERT_FALSE(IS_ERR(root));

	// Inverted: the bit set means off. Plain: the bit clear means off.
	*reg |= 1u << 4;
	EXPECT_EQ(clk_is_enabled(inner), 0);
	ASSERT_EQ(clk_enable(inner), 0);
	EXPECT_EQ(*reg, 0x00f0010fu);
	EXPECT_EQ(clk_is_enabled(inner), 1);

	// A gate that is off further up switches the chain off.
	*reg &= ~(1u << 8);
	EXPECT_EQ(clk_is_enabled(inner), 0);
	EXPECT_EQ(clk_is_enabled(outer), 0);
	*reg |= 1u << 8;

	clk_disable(inner);
	EXPECT_EQ(*reg, 0x00f0001fu);
	EXPECT_EQ(clk_is_enabled(outer), 0);
	// Rates pass through gates unchanged, whatever their state.
	EXPECT_EQ(clk_get_rate(inner), 1000u);
}

TEST(clk, divider_rates_and_writes)
{
	(void)clk_fixed("div_480m", 480000000);
	struct {
		const char *name;
		bool one_based;
		unsigned long rate;
		u32 field;
		unsigned long result;
	} cases[] = {
		{"div_a", true, 96000000, 5, 96000000},
		{"div_b", true, 1000000, 480, 1000000},
		{"div_c", true, 100000, 511, 939334},
		{"div_d", true, 700000000, 1, 480000000}, // at most the parent rate
		{"div_e", true, 0, 511, 939334},          // at least 1 Hz: the largest divider
		{"div_f", true, 7000000, 69, 6956521},    // 68.57 rounded up: never faster
		{"div_g", false, 96000000, 4, 96000000},  // the field holds divider - 1
		{"div_h", false, 100000, 511, 937500},    // the largest divider is 512
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// Bits around the 9-bit field at 3 must survive the write.
		u32 *reg = host_reg(0xf0000007);
		clk *d = c.one_based ? clk_divider_one_based(c.name, "div_480m", reg, 3, 9)
				     : clk_divider(c.name, "div_480m", reg, 3, 9);
		ASSERT_EQ(clk_set_rate(d, c.rate), 0);
		EXPECT_EQ((*reg >> 3) & 0x1ff, c.field);
		EXPECT_EQ(*reg & ~(0x1ffu << 3), 0xf0000007u);
		EXPECT_EQ(clk_get_rate(d), c.result);
	}

	// One-based, a field of 0 divides by 1.
	u32 *zero = host_reg(0);
	EXPECT_EQ(clk_get_rate(clk_divider_one_based("div_zero", "div_480m", zero, 0, 4)),
		  480000000u);
}

TEST(clk, divider_without_input_is_refused)
{
	// The parent does not exist: its rate is 0, so no divider can be chosen.
	u32 *reg = host_reg(0x3);
	clk *d = clk_divider("div_orphan", "no_such_clock", reg, 0, 4);

	EXPECT_EQ(clk_get_rate(d), 0u);
	EXPECT_EQ(clk_set_rate(d, 1000), -EINVAL);
	EXPECT_EQ(*reg, 0x3u);
}

TEST(clk, fixed_factor_divides_first)
{
	(void)clk_fixed("ff_10", 10);
	// 10 / 4 * 3 = 6; multiplying first would give 7.
	EXPECT_EQ(clk_get_rate(clk_fixed_factor("ff_a", "ff_10", 3, 4)), 6u);
	EXPECT_EQ(clk_get_rate(clk_fixed_factor("ff_b", "ff_10", 1, 1)), 10u);
	// A divisor of 0 gives no clock instead of a division by zero.
	EXPECT_EQ(clk_get_rate(clk_fixed_factor("ff_zero", "ff_10", 1, 0)), 0u);
	EXPECT_EQ(clk_set_rate(clk_lookup("ff_a"), 5), -ENOSYS);
}

TEST(clk, mux_follows_and_sets_its_field)
{
	clk *a = clk_fixed("mux_in_a", 100);
	clk *b = clk_fixed("mux_in_b", 200);
	clk *other = clk_fixed("mux_not_a_parent", 300);
	static const char *parents[] = {"mux_in_a", "mux_in_b", "mux_in_missing"};
	u32 *reg = host_reg(0x80000000 | (1u << 5));
	clk *m = clk_mux("mux", reg, 5, 2, parents, 3);

	EXPECT_EQ(clk_get_parent(m), b);
	EXPECT_EQ(clk_get_rate(m), 200u);

	ASSERT_EQ(clk_set_parent(m, a), 0);
	EXPECT_EQ(*reg, 0x80000000u);
	EXPECT_EQ(clk_get_rate(m), 100u);

	// Not among the parents (nor an unresolved slot's error): refused,
	// the field unchanged.
	EXPECT_EQ(clk_set_parent(m, other), -EINVAL);
	EXPECT_EQ(clk_set_parent(m, clk_lookup("mux_in_missing")), -EINVAL);
	EXPECT_EQ(*reg, 0x80000000u);

	// An index naming no clock, and one beyond the parents.
	*reg = 2u << 5;
	EXPECT_EQ(PTR_ERR(clk_get_parent(m)), -ENODEV);
	EXPECT_EQ(clk_get_rate(m), 0u);
	*reg = 3u << 5;
	EXPECT_EQ(PTR_ERR(clk_get_parent(m)), -ENODEV);

	// Kinds without set_parent, and clocks without parents.
	EXPECT_EQ(clk_set_parent(clk_gate("mux_gate", "mux_in_a", reg, 0), a), -EINVAL);
	EXPECT_EQ(clk_set_parent(a, b), -EINVAL);
}

TEST(clk, parents_resolve_late)
{
	clk *child = clk_fixed_factor("late_child", "late_parent", 1, 2);

	EXPECT_EQ(PTR_ERR(clk_get_parent(child)), -ENODEV);
	EXPECT_EQ(clk_get_rate(child), 0u);
	// The failed lookup is tried again once the parent exists.
	clk *parent = clk_fixed("late_parent", 4000);
	EXPECT_EQ(clk_get_parent(child), parent);
	EXPECT_EQ(clk_get_rate(child), 2000u);
	// A root has no parent.
	EXPECT_EQ(PTR_ERR(clk_get_parent(parent)), -ENODEV);
}

TEST(clk, lookup_by_name)
{
	clk *first = clk_fixed("dup_name", 1);
	(void)clk_fixed("dup_name", 2);

	EXPECT_EQ(clk_lookup("dup_name"), first);
	EXPECT_EQ(PTR_ERR(clk_lookup("no_clock_of_this_name")), -ENODEV);
	EXPECT_EQ(PTR_ERR(clk_lookup(nullptr)), -ENODEV);
}

TEST(clk, error_pointers_pass_through)
{
	clk *err = ERR_PTR<clk>(-EIO);

	EXPECT_EQ(clk_enable(err), -EIO);
	EXPECT_EQ(clk_set_rate(err, 1000), -EIO);
	EXPECT_EQ(clk_set_parent(err, clk_fixed("errp_parent", 1)), -EIO);
	EXPECT_EQ(clk_get_parent(err), err);
	EXPECT_EQ(clk_get_rate(err), 0u);
	EXPECT_EQ(clk_is_enabled(err), 0);
	clk_disable(err);
}

namespace {

void device_at(device_d &dev, const char *name, unsigned long base)
{
	static resource res[8];
	static unsigned used;
	std::snprintf(dev.name, sizeof(dev.name), "%s", name);
	dev.id = DEVICE_ID_SOLE;
	if (base) {
		res[used].start = base;
		res[used].end = base + 0xfff;
		dev.resource = &res[used++];
		dev.num_resources = 1;
	}
}

// A lookup entry for clkdev_add; entries stay in the table for the run.
struct clk_lookup *lookup_entry(unsigned long physbase, const char *dev, const char *con, clk *c)
{
	auto *cl = new struct clk_lookup();
	cl->physbase = physbase;
	cl->dev_id = dev;
	cl->con_id = con;
	cl->clk = c;
	return cl;
}

} // namespace

TEST(clkdev, get_by_physbase_and_connection)
{
	clk *plain = clk_fixed("pb_plain", 1);
	clk *named = clk_fixed("pb_x", 2);
	clk *later = clk_fixed("pb_later", 3);
	ASSERT_EQ(clkdev_add_physbase(plain, 0x9a000000, nullptr), 0);
	ASSERT_EQ(clkdev_add_physbase(named, 0x9a000000, "x"), 0);
	device_d dev{};
	device_at(dev, "pbdev", 0x9a000000);

	EXPECT_EQ(clk_get(&dev, "x"), named);
	EXPECT_EQ(clk_get(&dev, nullptr), plain);
	// Without an entry of its name the plain entry serves any connection.
	EXPECT_EQ(clk_get(&dev, "y"), plain);

	// A later entry without connection name replaces the earlier one.
	EXPECT_EQ(clkdev_add_physbase(later, 0x9a000000, nullptr), 0);
	EXPECT_EQ(clk_get(&dev, nullptr), later);
	EXPECT_EQ(clk_get(&dev, "x"), named);

	// Nothing at the address, nor by name.
	device_d none{};
	device_at(none, "pbdev_none", 0x9a001000);
	EXPECT_EQ(PTR_ERR(clk_get(&none, nullptr)), -ENOENT);
	EXPECT_EQ(PTR_ERR(clk_get(nullptr, nullptr)), -ENOENT);
}

TEST(clkdev, get_falls_back_to_the_device_name)
{
	clk *byname = clk_fixed("fb_clk", 1);
	clkdev_add(lookup_entry(0, "fbdev", nullptr, byname));

	device_d nores{};
	device_at(nores, "fbdev", 0);
	EXPECT_EQ(clk_get(&nores, nullptr), byname);

	// An address without entries falls back as well.
	device_d elsewhere{};
	device_at(elsewhere, "fbdev", 0x9b000000);
	EXPECT_EQ(clk_get(&elsewhere, nullptr), byname);
}

TEST(clkdev, named_entries_are_not_found_by_address)
{
	clk *c = clk_fixed("mark_clk", 1);
	// An entry with a device name is found by name only, whatever its
	// physbase said before it was added.
	struct clk_lookup *cl = lookup_entry(0x9c000000, "markdev", nullptr, c);
	clkdev_add(cl);
	EXPECT_EQ(cl->physbase, 0xffffffffu);

	device_d other{};
	device_at(other, "markother", 0x9c000000);
	EXPECT_EQ(PTR_ERR(clk_get(&other, nullptr)), -ENOENT);
	device_d owner{};
	device_at(owner, "markdev", 0x9c000000);
	EXPECT_EQ(clk_get(&owner, nullptr), c);
}

TEST(clkdev, get_sys_scores)
{
	// Entries are added in order; the query is (dev, con); expected is the
	// index of the entry found, or -1 for none.
	struct entry {
		const char *dev;
		const char *con;
	};
	struct scoring_case {
		const char *what;
		std::vector<entry> entries;
		const char *dev;
		const char *con;
		int expected;
	} cases[] = {
		{"both names beat the device name", {{"s1", nullptr}, {"s1", "c1"}}, "s1", "c1", 1},
		{"the device name beats the connection", {{nullptr, "c2"}, {"s2", nullptr}}, "s2", "c2", 1},
		{"both beat the connection", {{nullptr, "c3"}, {"s3", "c3"}}, "s3", "c3", 1},
		{"the first of equal scores wins", {{"s4", nullptr}, {"s4", nullptr}}, "s4", "c4", 0},
		{"a full match ends the search", {{"s5", "c5"}, {"s5", "c5"}}, "s5", "c5", 0},
		{"a wrong connection skips the entry", {{"s6", "other"}}, "s6", "c6", -1},
		{"no connection asked skips named ones", {{"s7", "c7"}, {"s7", nullptr}}, "s7", nullptr, 1},
		{"the connection alone", {{nullptr, "c8"}}, nullptr, "c8", 0},
		{"a wrong device skips the entry", {{"s9x", nullptr}}, "s9", nullptr, -1},
		{"an entry without names is never taken", {{nullptr, nullptr}}, "s10", "c10", -1},
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<clk *> made;
		for (const entry &e : c.entries) {
			made.push_back(clk_fixed("sys_entry", 1));
			clkdev_add(lookup_entry(0, e.dev, e.con, made.back()));
		}
		clk *found = clk_get_sys(c.dev, c.con);
		if (c.expected < 0)
			EXPECT_EQ(PTR_ERR(found), -ENOENT);
		else
			EXPECT_EQ(found, made[c.expected]);
	}
}

TEST(clk, change_clients_join_the_list)
{
	static notifier_block first{}, second{};

	EXPECT_EQ(clock_register_client(&first), 0);
	EXPECT_EQ(clock_register_client(&second), 0);
	// Appended in order: the second follows the first.
	EXPECT_EQ(first.list.next, &second.list);
	EXPECT_EQ(second.list.prev, &first.list);
}

// A client leaves the list before its record goes (the debug UART's remove
// does): it is unlinked and the others stay in their order.
TEST(clk, a_client_that_leaves_is_unlinked)
{
	static notifier_block a{}, b{}, c{};
	for (notifier_block *nb : {&a, &b, &c})
		EXPECT_EQ(clock_register_client(nb), 0);
	clock_unregister_client(&b);
	EXPECT_FALSE(b.list.is_linked());
	EXPECT_EQ(a.list.next, &c.list);
	EXPECT_EQ(c.list.prev, &a.list);
	clock_unregister_client(&a);
	clock_unregister_client(&c);
	EXPECT_FALSE(a.list.is_linked());
	EXPECT_FALSE(c.list.is_linked());
}
