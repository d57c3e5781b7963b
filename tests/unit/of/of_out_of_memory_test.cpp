// The device tree reader on a full heap: a blob that loads but whose tree
// does not fit is refused with -ENOMEM, the half-built tree (or the tree
// merged into) is freed, nothing is left on the heap and the heap's check
// holds. Before, a node or property record that did not fit stopped the
// loader with "out of memory".
#include <gtest/gtest.h>

#include "common/dlmalloc.h"
#include "console_capture.h"
#include "errno.h"
#include "heap_squeeze.h"
#include "of_fixture.h"

namespace {

using namespace vexmoor;
using test::blob;
using test::heap_in_use;
using test::heap_squeeze;

// Nodes and properties of many kinds: long and empty values, names with
// unit addresses, nesting, and a node named in both blobs of the merge.
std::string many_nodes_dts(const char *prefix, int count)
{
	std::string s = "/ { #address-cells = <1>; #size-cells = <1>; model = \"Test board\";";
	for (int i = 0; i < count; i++) {
		std::string n = std::to_string(i);
		s += std::string(" ") + prefix + n + "@" + n + " { reg = <" + n + " 0x10>; empty;";
		s += " label = \"" + std::string(static_cast<size_t>(i % 7) * 40, 'v') + "\";";
		s += " inner { value = <" + n + " 1 2 3>; }; };";
	}
	s += " shared { from = \"" + std::string(prefix) + "\"; }; };";
	return s;
}

// The heap that a tree of the blob takes, measured outside any squeeze.
size_t tree_bytes(const blob &b)
{
	size_t before = heap_in_use();
	device_node *np = of_unflatten_dtb(nullptr, b.data(), b.size());
	EXPECT_FALSE(IS_ERR_OR_NULL(np));
	size_t bytes = heap_in_use() - before;
	of_free(np);
	EXPECT_EQ(heap_in_use(), before);
	return bytes;
}

// Room from none to a little more than the tree needs, in this many steps.
constexpr int STEPS = 96;

TEST(OfOutOfMemory, UnflattenGivesTheWholeTreeOrNothing)
{
	blob b = test::dtc_blob(many_nodes_dts("node", 24));
	test::tree whole = test::unflatten(b);
	ASSERT_TRUE(whole);
	const std::string want = test::shape(whole.get());
	const size_t need = tree_bytes(b);
	ASSERT_GT(need, 4096u);

	int refused = 0, built = 0;
	for (int step = 0; step <= STEPS; step++) {
		size_t room = need * static_cast<size_t>(step) / (STEPS - 8);
		heap_squeeze full(room);
		const size_t in_use = heap_in_use();
		device_node *np = of_unflatten_dtb(nullptr, b.data(), b.size());
		if (IS_ERR(np)) {
			EXPECT_EQ(PTR_ERR(np), -ENOMEM) << "room " << room;
			EXPECT_EQ(heap_in_use(), in_use) << "room " << room << ": the half-built tree stayed";
			refused++;
		} else {
			ASSERT_NE(np, nullptr) << "room " << room;
			EXPECT_EQ(test::shape(np), want) << "room " << room;
			of_free(np);
			EXPECT_EQ(heap_in_use(), in_use) << "room " << room;
			built++;
		}
		EXPECT_STREQ(dlmalloc::verify(), nullptr) << "room " << room;
	}
	EXPECT_GT(refused, STEPS / 2) << "too few rooms were too small to test the failures";
	EXPECT_GT(built, 0) << "no room was large enough for the tree";
}

// A failed merge frees the tree merged into (as a failure late in the walk
// always has): what stays on the heap is what was there before that tree.
TEST(OfOutOfMemory, AFailedMergeFreesTheTreeMergedInto)
{
	blob first = test::dtc_blob(many_nodes_dts("first", 6));
	blob second = test::dtc_blob(many_nodes_dts("second", 24));
	const size_t first_bytes = tree_bytes(first);
	const size_t merged_bytes = [&] {
		size_t before = heap_in_use();
		test::tree t = test::unflatten(first);
		EXPECT_EQ(of_unflatten_dtb(t.get(), second.data(), second.size()), t.get());
		return heap_in_use() - before;
	}();
	std::string want;
	{
		test::tree t = test::unflatten(first);
		ASSERT_EQ(of_unflatten_dtb(t.get(), second.data(), second.size()), t.get());
		want = test::shape(t.get());
	}
	const size_t need = merged_bytes - first_bytes;

	int refused = 0, merged = 0;
	for (int step = 0; step <= STEPS; step++) {
		size_t room = need * static_cast<size_t>(step) / (STEPS - 8);
		device_node *root = of_unflatten_dtb(nullptr, first.data(), first.size());
		ASSERT_FALSE(IS_ERR_OR_NULL(root));
		heap_squeeze full(room);
		const size_t in_use = heap_in_use();
		device_node *np = of_unflatten_dtb(root, second.data(), second.size());
		if (IS_ERR(np)) {
			EXPECT_EQ(PTR_ERR(np), -ENOMEM) << "room " << room;
			EXPECT_EQ(heap_in_use(), in_use - first_bytes)
				<< "room " << room << ": the tree merged into was not freed whole";
			refused++;
		} else {
			ASSERT_EQ(np, root) << "room " << room;
			EXPECT_EQ(test::shape(np), want) << "room " << room;
			of_free(np);
			EXPECT_EQ(heap_in_use(), in_use - first_bytes) << "room " << room;
			merged++;
		}
		EXPECT_STREQ(dlmalloc::verify(), nullptr) << "room " << room;
	}
	EXPECT_GT(refused, STEPS / 2);
	EXPECT_GT(merged, 0);
}

} // namespace
