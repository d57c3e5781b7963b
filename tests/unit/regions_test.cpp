// The tree of claimed address ranges, and the SDRAM claims made inside the
// memory banks.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "memory.h"

namespace {

using vexmoor::resource;
using vexmoor::resource_size_t;
using range = std::pair<resource_size_t, resource_size_t>;

// The loader's EBUSY; the host's errno macros are in the way of its name.
constexpr int ebusy = -16;

// A root of its own, so that the trees of other tests are not touched.
struct test_root {
	resource res{};
	test_root(resource_size_t start, resource_size_t end)
	{
		res.start = start;
		res.end = end;
		res.name = "root";
	}
	~test_root()
	{
		for (resource &child : res.children)
			EXPECT_EQ(vexmoor::release_region(&child), 0);
	}
};

std::vector<range> children_of(resource &parent)
{
	std::vector<range> out;
	for (resource &child : parent.children) {
		EXPECT_EQ(child.parent, &parent);
		out.emplace_back(child.start, child.end);
	}
	return out;
}

TEST(Regions, ClaimsInOrder)
{
	test_root root(0x1000, 0x1fff);
	const struct {
		resource_size_t start, end;
		bool granted;
		const char *what;
	} steps[] = {
		{ 0x1100, 0x11ff, true, "the first claim" },
		{ 0x11ff, 0x12ff, false, "shares the byte 0x11ff" },
		{ 0x1200, 0x12ff, true, "adjacent above" },
		{ 0x1000, 0x10ff, true, "adjacent below, at the parent's start" },
		{ 0x1180, 0x1190, false, "inside a sibling: no nesting by itself" },
		{ 0x10f0, 0x1300, false, "across siblings" },
		{ 0x1f00, 0x1fff, true, "up to the parent's end" },
		{ 0x1e00, 0x2000, false, "one byte past the parent" },
		{ 0x0fff, 0x1000, false, "one byte before the parent" },
		{ 0x1500, 0x14ff, false, "end below start" },
		{ 0x1500, 0x1500, true, "a single byte" },
		{ 0x1400, 0x14ff, true, "below a claim made before it" },
		{ 0x1501, 0x1eff, true, "fills a gap exactly" },
		{ 0x1300, 0x13ff, true, "the last gap" },
		{ 0x1300, 0x1300, false, "nothing left" },
	};
	for (const auto &s : steps) {
		resource *res = vexmoor::request_region(&root.res, "claim", s.start, s.end);
		EXPECT_EQ(res != nullptr, s.granted) << s.what;
		if (res) {
			EXPECT_EQ(res->start, s.start);
			EXPECT_EQ(res->end, s.end);
			EXPECT_EQ(res->parent, &root.res);
			EXPECT_TRUE(res->children.empty());
		}
	}
	const std::vector<range> expected = {
		{ 0x1000, 0x10ff }, { 0x1100, 0x11ff }, { 0x1200, 0x12ff }, { 0x1300, 0x13ff },
		{ 0x1400, 0x14ff }, { 0x1500, 0x1500 }, { 0x1501, 0x1eff }, { 0x1f00, 0x1fff },
	};
	EXPECT_EQ(children_of(root.res), expected);
}

TEST(Regions, NameIsCopied)
{
	test_root root(0, 0xff);
	char name[] = "kernel";
	resource *res = vexmoor::request_region(&root.res, name, 0x10, 0x1f);
	ASSERT_NE(res, nullptr);
	name[0] = 'X';
	EXPECT_STREQ(res->name, "kernel");
	EXPECT_NE(res->name, name);
}

TEST(Regions, ReleaseWithChildrenIsRefused)
{
	test_root root(0, 0xffff);
	resource *bank = vexmoor::request_region(&root.res, "bank", 0x1000, 0x1fff);
	ASSERT_NE(bank, nullptr);
	// Nesting is explicit: a claim inside the bank names it as parent.
	resource *inner = vexmoor::request_region(bank, "inner", 0x1000, 0x10ff);
	ASSERT_NE(inner, nullptr);
	EXPECT_EQ(inner->parent, bank);
	EXPECT_EQ(vexmoor::request_region(bank, "outside", 0x0f00, 0x10ff), nullptr);

	EXPECT_EQ(vexmoor::release_region(bank), ebusy);
	EXPECT_EQ(children_of(root.res), (std::vector<range>{ { 0x1000, 0x1fff } }));
	EXPECT_EQ(children_of(*bank), (std::vector<range>{ { 0x1000, 0x10ff } }));

	EXPECT_EQ(vexmoor::release_region(inner), 0);
	EXPECT_EQ(vexmoor::release_region(bank), 0);
	EXPECT_TRUE(root.res.children.empty());
	// The range is free again.
	EXPECT_NE(vexmoor::request_region(&root.res, "again", 0x1000, 0x1fff), nullptr);
}

// Random claims and releases against a shadow set of ranges: a claim is
// granted exactly when it lies inside the parent and meets no other.
TEST(Regions, RandomAgainstShadow)
{
	constexpr resource_size_t lo = 0x10000, hi = 0x1ffff;
	test_root root(lo, hi);
	std::map<resource_size_t, std::pair<resource_size_t, resource *>> shadow;
	std::mt19937 rng(12);

	for (int i = 0; i < 4000; i++) {
		if (!shadow.empty() && rng() % 3 == 0) {
			auto it = shadow.lower_bound(lo + rng() % (hi - lo));
			if (it == shadow.end())
				it = shadow.begin();
			ASSERT_EQ(vexmoor::release_region(it->second.second), 0);
			shadow.erase(it);
			continue;
		}
		resource_size_t start = lo - 0x100 + rng() % (hi - lo + 0x200);
		resource_size_t end = start + rng() % 0x400 - (rng() % 16 == 0 ? 0x200 : 0);

		bool fits = end >= start && start >= lo && end <= hi;
		auto next = shadow.lower_bound(start);
		if (next != shadow.end() && next->first <= end)
			fits = false;
		if (next != shadow.begin() && std::prev(next)->second.first >= start)
			fits = false;

		resource *res = vexmoor::request_region(&root.res, "r", start, end);
		ASSERT_EQ(res != nullptr, fits) << std::hex << start << ".." << end;
		if (res)
			shadow[start] = { end, res };
	}

	std::vector<range> expected;
	for (const auto &[start, v] : shadow)
		expected.emplace_back(start, v.first);
	EXPECT_EQ(children_of(root.res), expected);
}

TEST(Regions, IomemRoot)
{
	EXPECT_STREQ(vexmoor::iomem_resource.name, "iomem");
	EXPECT_EQ(vexmoor::iomem_resource.start, 0u);
	EXPECT_EQ(vexmoor::iomem_resource.end, ~resource_size_t(0));
	EXPECT_EQ(vexmoor::iomem_resource.parent, nullptr);

	resource *res = vexmoor::request_iomem_region("regs", 0x80074000, 0x80075fff);
	ASSERT_NE(res, nullptr);
	EXPECT_EQ(res->parent, &vexmoor::iomem_resource);
	EXPECT_EQ(vexmoor::request_iomem_region("again", 0x80075fff, 0x80076000), nullptr);
	EXPECT_EQ(vexmoor::release_region(res), 0);
}

// A bank as the board adds it, without its memory device.
struct test_bank {
	vexmoor::memory_bank bank{};
	test_bank(const char *name, resource_size_t start, resource_size_t size)
	{
		bank.start = start;
		bank.size = size;
		bank.res = vexmoor::request_iomem_region(name, start, start + size - 1);
		vexmoor::memory_banks.push_back(bank);
	}
	~test_bank()
	{
		vexmoor::memory_banks.remove(bank);
		if (bank.res) {
			EXPECT_EQ(vexmoor::release_region(bank.res), 0);
		}
	}
};

TEST(Regions, SdramClaims)
{
	constexpr resource_size_t base = 0x40000000, size = 0x08000000;
	test_bank ram0("ram0", base, size);
	ASSERT_NE(ram0.bank.res, nullptr);

	const struct {
		resource_size_t start, size;
		const char *what;
	} refused[] = {
		{ base, 0, "size 0" },
		{ 0, 0, "size 0 at address 0" },
		{ base + size - 0x1000, 0x1001, "one byte past the bank" },
		{ base - 1, 0x10, "one byte before the bank" },
		{ base + 0x1000, ~resource_size_t(0) - 0xfff, "a size that wraps" },
	};
	for (const auto &r : refused)
		EXPECT_EQ(vexmoor::request_sdram_region("x", r.start, r.size), nullptr) << r.what;

	resource *whole = vexmoor::request_sdram_region("whole", base, size);
	ASSERT_NE(whole, nullptr);
	EXPECT_EQ(whole->parent, ram0.bank.res);
	EXPECT_EQ(vexmoor::release_sdram_region(whole), 0);

	// Claims a..b and b..c share b: the second is refused. a..b and b+1..c
	// are both granted and kept in address order.
	resource *high = vexmoor::request_sdram_region("initrd", base + 0x900000, 0x100000);
	resource *low = vexmoor::request_sdram_region("kernel", base + 0x800000, 0x100000);
	ASSERT_NE(high, nullptr);
	ASSERT_NE(low, nullptr);
	EXPECT_EQ(vexmoor::request_sdram_region("oftree", base + 0x9fffff, 0x10), nullptr);
	EXPECT_EQ(children_of(*ram0.bank.res),
		  (std::vector<range>{ { base + 0x800000, base + 0x8fffff }, { base + 0x900000, base + 0x9fffff } }));

	// The bank holds claims: it stays.
	EXPECT_EQ(vexmoor::release_sdram_region(ram0.bank.res), ebusy);

	// A second bank right above: each bank is asked on its own, so a range
	// across both is never granted.
	test_bank ram1("ram1", base + size, size);
	ASSERT_NE(ram1.bank.res, nullptr);
	EXPECT_EQ(vexmoor::request_sdram_region("span", base + size - 0x1000, 0x2000), nullptr);
	resource *up = vexmoor::request_sdram_region("up", base + size + 0x1000, 0x1000);
	ASSERT_NE(up, nullptr);
	EXPECT_EQ(up->parent, ram1.bank.res);

	EXPECT_EQ(vexmoor::release_sdram_region(up), 0);
	EXPECT_EQ(vexmoor::release_sdram_region(high), 0);
	EXPECT_EQ(vexmoor::release_sdram_region(low), 0);
}

// start + size - 1 wraps for a size of 0 at address 0: that would ask for
// the whole address space, which a bank that covers it would grant.
TEST(Regions, SdramSizeZeroAtZeroDoesNotWrap)
{
	test_root all(0, ~resource_size_t(0));
	vexmoor::memory_bank bank{};
	bank.res = &all.res;
	bank.size = ~resource_size_t(0);
	vexmoor::memory_banks.push_back(bank);

	EXPECT_EQ(vexmoor::request_sdram_region("empty", 0, 0), nullptr);
	resource *one = vexmoor::request_sdram_region("one", 0, 1);
	EXPECT_NE(one, nullptr);
	vexmoor::memory_banks.remove(bank);
}

} // namespace
