// The live tree's calls: properties set and replaced, lookups by path and
// name, created paths, cell sizes, the internal tree, the initrd
// properties, and the dump of "oftree -d".
#include <gtest/gtest.h>

#include "console_capture.h"
#include "errno.h"
#include "of_fixture.h"

namespace {

using namespace vexmoor;

// A node without parent or name is a root. The returned holder frees it together with whatever a
// test adds below it.
test::tree new_root()
{
	return test::tree(of_new_node(nullptr, nullptr));
}

TEST(OfModel, SetPropertyCreatesOnlyWhenAsked)
{
	test::tree t = new_root();
	// The last argument allows creation. Without it a missing property is an error, while
	// replacing an existing one works either way, as the third call on "a" shows. A null node
	// gives -ENOENT even when creation is allowed.
	EXPECT_EQ(of_set_property(t.get(), "a", "x", 2, 0), -ENOENT);
	EXPECT_TRUE(t->properties.empty()) << "nothing added";
	EXPECT_EQ(of_set_property(nullptr, "a", "x", 2, 1), -ENOENT);
	EXPECT_EQ(of_set_property(t.get(), "a", "x", 2, 1), 0);
	EXPECT_EQ(of_set_property(t.get(), "b", "y", 2, 1), 0);
	EXPECT_EQ(of_set_property(t.get(), "a", "zz", 3, 0), 0);
	// The shape lists properties as name=length in braces, then the children in brackets. Here "a"
	// has grown from 2 to 3 bytes and now stands behind "b".
	EXPECT_EQ(test::shape(t.get()), "{b=2,a=3,}[]") << "a replaced property moves to the end";
	EXPECT_EQ(test::prop_bytes(t.get(), "a"), std::string("zz\0", 3));
	// Starts at a value no property can have, so the check below proves that the length was
	// stored.
	int len = -1;
	EXPECT_NE(of_find_property(t.get(), "a", &len), nullptr);
	EXPECT_EQ(len, 3);
	EXPECT_EQ(of_find_property(t.get(), "A", nullptr), nullptr) << "property names are exact";
	EXPECT_EQ(of_find_property(nullptr, "a", nullptr), nullptr);
}

TEST(OfModel, PropertyWithoutDataIsZeros)
{
	test::tree t = new_root();
	ASSERT_NE(of_new_property(t.get(), "z", nullptr, 4), nullptr);
	EXPECT_EQ(test::prop_bytes(t.get(), "z"), std::string(4, '\0'));
	// The result of a lookup can be passed on unchecked, because deleting null does nothing, as
	// the last line of this test confirms. The text "(none)" tells a missing property from an
	// empty one.
	of_delete_property(of_find_property(t.get(), "z", nullptr));
	EXPECT_EQ(test::prop_bytes(t.get(), "z"), "(none)");
	of_delete_property(nullptr);
}

TEST(OfModel, PathsAndNames)
{
	test::tree t = test::unflatten(test::dtc_blob("/ { chosen { }; memory@0 { }; a { b { }; }; };"));
	ASSERT_TRUE(t);
	EXPECT_EQ(of_find_node_by_path_from(t.get(), "/"), t.get());
	// Node names match without regard to case, unlike property names.
	EXPECT_STREQ(of_find_node_by_path_from(t.get(), "/CHOSEN")->name, "chosen");
	EXPECT_EQ(of_find_node_by_path_from(t.get(), "/a/b/"), of_get_child_by_name(of_get_child_by_name(t.get(), "a"), "b"))
		<< "a trailing slash is ignored";
	EXPECT_EQ(of_find_node_by_path_from(t.get(), "/a//b"), nullptr) << "an empty component";
	EXPECT_EQ(of_find_node_by_path_from(t.get(), "/memory"), nullptr) << "unit addresses are names";
	EXPECT_EQ(of_find_node_by_path_from(t.get(), "chosen"), nullptr) << "paths start with /";
	EXPECT_EQ(of_find_node_by_path_from(nullptr, "/"), nullptr);
	EXPECT_EQ(of_find_node_by_path_from(t.get(), nullptr), nullptr);
}

TEST(OfModel, CreateNodeMakesTheWholePath)
{
	test::tree t = new_root();
	// The missing parent /a is created on the way, and full_name is the whole path from the root.
	device_node *b = of_create_node(t.get(), "/a/b");
	ASSERT_NE(b, nullptr);
	EXPECT_STREQ(b->full_name, "/a/b");
	EXPECT_STREQ(b->parent->full_name, "/a");
	EXPECT_EQ(of_create_node(t.get(), "/a/b"), b) << "an existing path is found";
	EXPECT_EQ(of_create_node(t.get(), "/"), t.get());
	EXPECT_EQ(of_create_node(t.get(), "a"), nullptr);
	// The shape shows that asking again for /a/b added no second node and that the refused path
	// "a" left nothing behind.
	EXPECT_EQ(test::shape(t.get()), "{}[a{}[b{}[]]]");
}

TEST(OfModel, AllNodesListHasEachNewNodeAfterItsParent)
{
	test::tree t = new_root();
	device_node *a = of_new_node(t.get(), "a");
	device_node *b = of_new_node(t.get(), "b");
	device_node *a1 = of_new_node(a, "a1");
	std::string order;
	for (device_node &np : t->all_nodes)
		order += std::string(np.name) + ",";
	// A new node goes directly behind its parent in the list, not at the end. The root heads the
	// list and is not visited: adding a gives "a", adding b gives "b,a", and a1 then follows a.
	EXPECT_EQ(order, "b,a,a1,");
	// Frees a1 along with a, so neither pointer may be used from here on.
	of_free(a);
	order.clear();
	for (device_node &np : t->all_nodes)
		order += std::string(np.name) + ",";
	EXPECT_EQ(order, "b,") << "a freed subtree leaves the list";
	(void)b;
	(void)a1;
}

TEST(OfModel, NoNodeBeyondTheDeepestLevel)
{
	test::tree t = new_root();
	std::string path;
	// The path has OF_MAX_DEPTH components. The root counts as depth 0, so the last node is
	// exactly at the limit and one more level must be refused, whether added directly or by path.
	for (int i = 0; i < OF_MAX_DEPTH; i++)
		path += "/n";
	device_node *deepest = of_create_node(t.get(), path.c_str());
	ASSERT_NE(deepest, nullptr);
	EXPECT_EQ(of_node_depth(deepest), OF_MAX_DEPTH);
	EXPECT_EQ(of_new_node(deepest, "x"), nullptr);
	EXPECT_EQ(of_create_node(t.get(), (path + "/x").c_str()), nullptr);
	// The deepest tree still goes through the writer and the reader.
	test::fdt_ptr fdt(of_flatten_dtb(t.get()));
	ASSERT_TRUE(fdt);
	const uint8_t *b = reinterpret_cast<const uint8_t *>(fdt.get());
	test::tree back = test::unflatten(test::blob(b, b + test::blob_size(fdt.get())));
	EXPECT_TRUE(back);
}

// A source, the node to ask about and the two cell counts expected for it; the text in what names
// the case when a check fails.
struct cells_case {
	const char *what;
	const char *dts;
	const char *path;
	int addr, size;
};

// The two counts are looked up separately, starting at the parent, and each falls back to 1. In
// the last case the bus properties are 8 bytes and 1 byte long instead of 4, so both are passed
// over: the address count 2 comes from the root, and the size count finds nothing and becomes 1.
const cells_case cells_cases[] = {
	{"root with 2 and 1", "/ { #address-cells = <2>; #size-cells = <1>; memory { }; };", "/memory", 2, 1},
	{"nothing anywhere", "/ { memory { }; };", "/memory", 1, 1},
	{"nearest parent wins",
	 "/ { #address-cells = <2>; #size-cells = <2>; bus { #address-cells = <1>; #size-cells = <0>; dev { }; }; };",
	 "/bus/dev", 1, 0},
	{"the node's own cells do not count", "/ { bus { #address-cells = <3>; }; };", "/bus", 1, 1},
	{"the root asks itself", "/ { #address-cells = <2>; #size-cells = <2>; };", "/", 2, 2},
	{"a cells property of 8 bytes counts as absent",
	 "/ { #address-cells = <2>; bus { #address-cells = <1 1>; #size-cells = [01]; dev { }; }; };",
	 "/bus/dev", 2, 1},
};

class OfCells : public ::testing::TestWithParam<cells_case> {};

TEST_P(OfCells, NearestUpTheTree)
{
	const cells_case &c = GetParam();
	test::tree t = test::unflatten(test::dtc_blob(c.dts));
	ASSERT_TRUE(t);
	device_node *np = of_find_node_by_path_from(t.get(), c.path);
	ASSERT_NE(np, nullptr);
	EXPECT_EQ(of_n_addr_cells(np), c.addr) << c.what;
	EXPECT_EQ(of_n_size_cells(np), c.size) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, OfCells, ::testing::ValuesIn(cells_cases));

TEST(OfRoot, InstallFreeAndInstallAgain)
{
	// The internal tree is shared by the whole program, so this test relies on finding none and
	// removes its own before it ends.
	EXPECT_EQ(of_find_node_by_path("/"), nullptr) << "no internal tree at start";
	device_node *first = of_new_node(nullptr, nullptr);
	device_node *second = of_new_node(nullptr, nullptr);
	EXPECT_EQ(of_set_root_node(first), 0);
	EXPECT_EQ(of_find_node_by_path("/"), first);
	// A second root is refused while one is installed, and the first stays in place.
	EXPECT_EQ(of_set_root_node(second), -EBUSY);
	EXPECT_EQ(of_get_root_node(), first);
	// Freeing the installed root also clears the internal pointer, which makes room for the next
	// install.
	of_free(first);
	EXPECT_EQ(of_get_root_node(), nullptr);
	EXPECT_EQ(of_set_root_node(second), 0);
	// Setting null only detaches the tree and does not free it, so second still belongs to the
	// test and is freed below.
	EXPECT_EQ(of_set_root_node(nullptr), 0);
	EXPECT_EQ(of_get_root_node(), nullptr);
	of_free(second);
}

TEST(OfInitrd, SetsAndRemovesTheChosenRange)
{
	test::tree t = test::unflatten(test::dtc_blob("/ { chosen { }; };"));
	ASSERT_TRUE(t);
	device_node *chosen = of_find_node_by_path_from(t.get(), "/chosen");
	// The end is passed as the last byte but stored as the first byte after the range: 0x483fffff
	// + 1 = 0x48400000. Both values are two cells with the high word first, here 0.
	EXPECT_EQ(of_add_initrd(t.get(), 0x48000000, 0x483fffff), 0);
	EXPECT_EQ(test::prop_bytes(chosen, "linux,initrd-start"), test::cells({0, 0x48000000}));
	EXPECT_EQ(test::prop_bytes(chosen, "linux,initrd-end"), test::cells({0, 0x48400000}));
	// A start and end of zero stand for no initrd, and both properties are removed.
	EXPECT_EQ(of_add_initrd(t.get(), 0, 0), 0);
	EXPECT_EQ(test::prop_bytes(chosen, "linux,initrd-start"), "(none)");
	EXPECT_EQ(test::prop_bytes(chosen, "linux,initrd-end"), "(none)");
	// The chosen node is not created on demand: a tree without one gives -EINVAL.
	test::tree bare = new_root();
	EXPECT_EQ(of_add_initrd(bare.get(), 1, 2), -EINVAL);
}

// A tree that names the initrd properties twice (a blob dtc -f wrote):
// a boot without an initrd leaves none of them, one with an initrd only
// its own.
TEST(OfInitrd, RepeatedPropertiesAllGo)
{
	test::tree t = test::unflatten(test::dtc_blob(
		"/ { chosen { linux,initrd-start = <1>; linux,initrd-end = <2>;"
		" linux,initrd-start = <3>; linux,initrd-end = <4>; }; };",
		"-f"));
	ASSERT_TRUE(t);
	device_node *chosen = of_find_node_by_path_from(t.get(), "/chosen");
	EXPECT_EQ(of_add_initrd(t.get(), 0x48000000, 0x483fffff), 0);
	// The shape is checked because a lookup by name shows only one property of that name. Two
	// entries of 8 bytes prove that all four 4-byte originals are gone.
	EXPECT_EQ(test::shape(chosen), "chosen{linux,initrd-start=8,linux,initrd-end=8,}[]");
	EXPECT_EQ(test::prop_bytes(chosen, "linux,initrd-start"), test::cells({0, 0x48000000}));

	test::tree again = test::unflatten(test::dtc_blob(
		"/ { chosen { linux,initrd-start = <1>; linux,initrd-end = <2>;"
		" linux,initrd-start = <3>; linux,initrd-end = <4>; }; };",
		"-f"));
	ASSERT_TRUE(again);
	EXPECT_EQ(of_add_initrd(again.get(), 0, 0), 0);
	EXPECT_EQ(test::shape(of_find_node_by_path_from(again.get(), "/chosen")), "chosen{}[]");
}

TEST(OfModel, NoModelIsRecorded)
{
	EXPECT_EQ(of_get_model(), nullptr);
	EXPECT_EQ(of_device_is_stdout_path(nullptr), 0);
}

TEST(OfPrint, TheDumpOfASmallTree)
{
	test::tree t = test::unflatten(
		test::dtc_blob("/ { #address-cells = <1>; chosen { bootargs = \"console=ttyAMA0,115200\"; }; };"));
	ASSERT_TRUE(t);
	test::capture_start();
	of_print_nodes(t.get(), 0);
	// The root's name is empty, so its line starts with the blank that separates a name from the
	// brace. Each level adds one tab.
	EXPECT_EQ(test::captured(), " {\n"
				    "\t#address-cells = <0x1>;\n"
				    "\tchosen {\n"
				    "\t\tbootargs = \"console=ttyAMA0,115200\";\n"
				    "\t};\n"
				    "};\n");
	test::capture_start();
	of_print_nodes(nullptr, 0);
	EXPECT_EQ(test::captured(), "");
}

// The value is a std::string built with an explicit length in most cases, since it may hold zeros
// that would end a C string early.
struct value_case {
	const char *what;
	std::string value;
	const char *printed;
};

// Strings are tried first: printable, none empty, and ending in a zero. So "a", "b" prints as
// strings although its 4 bytes would make a cell. Otherwise a length divisible by 4 prints as
// cells and the rest as bytes: two zeros in a row rule out strings, and then 4 bytes give one cell
// while 5 give a byte list. The split literal keeps the b from being read as part of the hex
// escape.
const value_case value_cases[] = {
	{"one string", std::string("ab\0", 3), "\"ab\""},
	{"two strings", std::string("a\0b\0", 4), "\"a\", \"b\""},
	{"two zeros in a row as cells", std::string("a\0\0\0", 4), "<0x61000000>"},
	{"two zeros in a row as bytes", std::string("ab\0\0\0", 5), "[61 62 00 00 00]"},
	{"a non-printable byte as one cell", std::string("a\x01" "b\0", 4), "<0x61016200>"},
	{"leading zero", std::string("\0a\0", 3), "[00 61 00]"},
	{"cells", test::cells({1, 0x80074000}), "<0x1 0x80074000>"},
	{"bytes", std::string("\x01\x02\x03", 3), "[01 02 03]"},
	{"blank and punctuation", std::string("a b,c=d\0", 8), "\"a b,c=d\""},
	{"a tab is not printable", std::string("a\tb\0", 4), "<0x61096200>"},
};

class OfPrintValue : public ::testing::TestWithParam<value_case> {};

TEST_P(OfPrintValue, FirstFormThatApplies)
{
	const value_case &c = GetParam();
	test::tree t = new_root();
	ASSERT_NE(of_new_property(t.get(), "p", c.value.data(), static_cast<int>(c.value.size())), nullptr);
	// A property of length 0 prints as its bare name, without an equals sign.
	ASSERT_NE(of_new_property(t.get(), "empty", nullptr, 0), nullptr);
	test::capture_start();
	// Starting at indent 1 puts one tab before the node and two before its properties.
	of_print_nodes(t.get(), 1);
	EXPECT_EQ(test::captured(), std::string("\t {\n\t\tp = ") + c.printed + ";\n\t\tempty;\n\t};\n") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, OfPrintValue, ::testing::ValuesIn(value_cases));

} // namespace
