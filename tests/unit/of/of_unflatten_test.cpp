// The device tree reader: dtc's blobs become trees in blob order, merging
// updates and adds without removing, and every broken blob is refused with
// its error and message, leaving no tree behind.
#include <gtest/gtest.h>

#include <functional>

#include "console_capture.h"
#include "errno.h"
#include "of_fixture.h"

namespace {

using namespace vexmoor;
using test::blob;

// Children and properties are deliberately not in alphabetical order (zeta before chosen, serial
// before alpha), so a reader that sorted them would fail the shape check. The sample also covers a
// string list, an empty property, cells and raw bytes.
const char *const sample_dts = R"(
/ {
	#address-cells = <1>;
	#size-cells = <1>;
	model = "Test board";
	compatible = "test,board", "fsl,imx28";
	zeta;
	chosen {
		bootargs = "console=ttyAMA0,115200";
	};
	memory@40000000 {
		device_type = "memory";
		reg = <0x40000000 0x08000000>;
	};
	apb {
		serial@80074000 {
			compatible = "arm,pl011";
			reg = <0x80074000 0x1000>;
			bytes = [01 02 03];
		};
		alpha { };
	};
};
)";

TEST(OfUnflatten, KeepsTheBlobsOrderAndValues)
{
	blob b = test::dtc_blob(sample_dts);
	test::tree t = test::unflatten(b);
	ASSERT_TRUE(t);
	// The number after each name is the value's length in bytes, with the NUL of each string
	// counted: "Test board" is 10 + 1 = 11, the two compatible strings are 11 + 10 = 21, one cell
	// is 4, and the empty zeta is 0.
	EXPECT_EQ(test::shape(t.get()),
		  "{#address-cells=4,#size-cells=4,model=11,compatible=21,zeta=0,}"
		  "[chosen{bootargs=23,}[]memory@40000000{device_type=7,reg=8,}[]"
		  "apb{}[serial@80074000{compatible=10,reg=8,bytes=3,}[]alpha{}[]]]");
	EXPECT_STREQ(t->name, "");
	EXPECT_STREQ(t->full_name, "");
	device_node *serial = of_find_node_by_path_from(t.get(), "/apb/serial@80074000");
	ASSERT_NE(serial, nullptr);
	EXPECT_STREQ(serial->full_name, "/apb/serial@80074000");
	EXPECT_EQ(serial->parent->parent, t.get());
	EXPECT_EQ(test::prop_bytes(serial, "reg"), test::cells({0x80074000, 0x1000}));
	EXPECT_EQ(test::prop_bytes(serial, "bytes"), std::string("\x01\x02\x03", 3));
	EXPECT_EQ(test::prop_bytes(t.get(), "compatible"), std::string("test,board\0fsl,imx28\0", 21));
}

TEST(OfUnflatten, AcceptsAnyLastCompatibleVersion)
{
	blob b = test::dtc_blob(sample_dts);
	// Only the last compatible version changes; the version field stays as dtc wrote it, and that
	// is the field the version 16 and 18 cases below show being checked.
	test::put_be32(b, test::H_LAST_COMP, 2);
	test::tree t = test::unflatten(b);
	EXPECT_TRUE(t);
}

TEST(OfUnflatten, NopsAreSkipped)
{
	// A NOP stands in each kind of place: before the root, ahead of a property, inside an empty
	// child, between two end nodes and before FDT_END. The value "x" is written without a NUL,
	// hence a=1 in the shape.
	blob b = test::blob_builder().nop().begin("").nop().prop("a", "x").begin("n").nop().end_node()
		      .end_node().nop().end().build();
	test::tree t = test::unflatten(b);
	ASSERT_TRUE(t);
	EXPECT_EQ(test::shape(t.get()), "{a=1,}[n{}[]]");
}

// The deepest tree accepted: 64 levels below the root.
blob nested(int depth)
{
	test::blob_builder bb;
	bb.begin("");
	for (int i = 0; i < depth; i++)
		bb.begin("n");
	// One end more than the loop above has begins, because the root is opened outside that loop:
	// depth 64 needs 65 end nodes.
	for (int i = 0; i <= depth; i++)
		bb.end_node();
	return bb.end().build();
}

TEST(OfUnflatten, NestingUpToTheLimit)
{
	test::tree t = test::unflatten(nested(OF_MAX_DEPTH));
	ASSERT_TRUE(t);
	device_node *np = t.get();
	int depth = 0;
	// Each level has a single child, so following the first child reaches the deepest node. The
	// count made here is then compared with of_node_depth, which has to agree that the root is at
	// depth 0.
	while (device_node *c = np->children.first()) {
		np = c;
		depth++;
	}
	EXPECT_EQ(depth, OF_MAX_DEPTH);
	EXPECT_EQ(of_node_depth(np), OF_MAX_DEPTH);
}

struct broken_case {
	const char *what;
	// A function rather than a finished blob, so that dtc runs inside the test and not while the
	// static table is being initialized.
	std::function<blob()> make;
	long error;
	// Null leaves the console unchecked, an empty string demands silence, and other text has only
	// to occur somewhere in the output, which lets a case give just the fixed part of a message.
	const char *message; // the console's whole output
	size_t cut = 0;      // bytes left out of what is passed (the read was short)
};

blob sample()
{
	return test::dtc_blob(sample_dts);
}

// The blob is taken by value, so the caller's copy stays intact and calls can be nested to change
// two fields, as the wrapping cases do.
blob with(blob b, test::header_field f, uint32_t v)
{
	test::put_be32(b, f, v);
	return b;
}

std::string hex8(uint32_t v)
{
	char buf[16];
	snprintf(buf, sizeof(buf), "0x%08x", v);
	return buf;
}

// An area that runs past totalsize, or a token, name or value that runs past its block, gives
// -ESPIPE. A bad header value, an unknown tag or wrong nesting gives -EINVAL. A property outside
// the root is the odd one: it is refused silently with -ESPIPE.
const broken_case broken_cases[] = {
	{"wrong magic", [] { return with(sample(), test::H_MAGIC, 0xd00dfeee); }, -EINVAL,
	 "bad magic: 0xd00dfeee\n"},
	{"version 16", [] { return with(sample(), test::H_VERSION, 16); }, -EINVAL,
	 "bad dt version: 0x00000010\n"},
	{"version 18", [] { return with(sample(), test::H_VERSION, 18); }, -EINVAL,
	 "bad dt version: 0x00000012\n"},
	{"shorter than a header", [] { return blob{0xd0, 0x0d, 0xfe, 0xed}; }, -EINVAL,
	 "unflatten: blob of 4 bytes is shorter than its header\n"},
	{"totalsize beyond the bytes read", [] { return sample(); }, -ESPIPE, nullptr, 1},
	{"totalsize below a header", [] { return with(sample(), test::H_TOTALSIZE, 39); }, -ESPIPE,
	 "unflatten: total size 0x00000027 does not fit the"},
	{"structure beyond totalsize",
	 [] {
		 blob b = sample();
		 // The increase has to be large: dtc puts the strings after the structure block, so a few
		 // bytes more would only overlap them and still end within totalsize.
		 return with(b, test::H_SIZE_STRUCT, test::header(b.data(), test::H_SIZE_STRUCT) + 0x1000);
	 },
	 -ESPIPE, "unflatten: dt size exceeds total size\n"},
	// 0xfffffff8 + 0x40 wraps to 0x38 in 32 bits.
	{"structure offset and size wrapping",
	 [] { return with(with(sample(), test::H_OFF_STRUCT, 0xfffffff8), test::H_SIZE_STRUCT, 0x40); },
	 -ESPIPE, "unflatten: dt size exceeds total size\n"},
	{"strings beyond totalsize",
	 [] {
		 blob b = sample();
		 // The strings are the last area dtc writes, so a single extra byte already passes
		 // totalsize.
		 return with(b, test::H_SIZE_STRINGS, test::header(b.data(), test::H_SIZE_STRINGS) + 1);
	 },
	 -ESPIPE, "unflatten: string size exceeds total size\n"},
	{"strings offset and size wrapping",
	 [] { return with(with(sample(), test::H_OFF_STRINGS, 0xffffff00), test::H_SIZE_STRINGS, 0x200); },
	 -ESPIPE, "unflatten: string size exceeds total size\n"},
	{"structure block misaligned",
	 [] {
		 blob b = sample();
		 // A shift of 2 breaks the alignment while the block still ends within totalsize, so the
		 // bounds check has nothing to object to.
		 return with(b, test::H_OFF_STRUCT, test::header(b.data(), test::H_OFF_STRUCT) + 2);
	 },
	 -EINVAL, "is not 4-byte aligned\n"},
	{"token value 0 instead of FDT_END",
	 [] { return test::blob_builder().begin("").end_node().word(0).build(); }, -EINVAL,
	 "unflatten: Unknown tag 0x00000000\n"},
	{"unknown tag", [] { return test::blob_builder().begin("").word(0x77).build(); }, -EINVAL,
	 "unflatten: Unknown tag 0x00000077\n"},
	{"no FDT_END before the end of the block",
	 [] { return test::blob_builder().begin("").end_node().build(); }, -ESPIPE, ""},
	{"block ends inside a token",
	 [] {
		 blob b = test::blob_builder().begin("").end_node().end().build();
		 // The block is 16 bytes: 8 for the root's begin token and padded name, 4 for its end and
		 // 4 for FDT_END. With the size set to 14, only half of the last token lies inside.
		 return with(b, test::H_SIZE_STRUCT, test::header(b.data(), test::H_SIZE_STRUCT) - 2);
	 },
	 -ESPIPE, ""},
	{"FDT_END with a node open",
	 [] { return test::blob_builder().begin("").begin("a").end_node().end().build(); }, -EINVAL,
	 "unflatten: end of the tree with nodes still open\n"},
	{"too many end nodes",
	 [] { return test::blob_builder().begin("").end_node().end_node().end().build(); }, -EINVAL,
	 "unflatten: too many end nodes\n"},
	{"end node before any node", [] { return test::blob_builder().end_node().end().build(); },
	 -EINVAL, "unflatten: too many end nodes\n"},
	{"property before any node",
	 [] { return test::blob_builder().prop("a", "x").begin("").end_node().end().build(); },
	 -ESPIPE, ""},
	{"property after the root's end",
	 [] { return test::blob_builder().begin("").end_node().prop("a", "x").end().build(); },
	 -ESPIPE, ""},
	{"node name without its NUL in the block",
	 [] {
		 // Word 1 is the begin-node token and the next word is four letters "a", which fill the
		 // block to its end with no NUL.
		 blob b = test::blob_builder().begin("").word(1).word(0x61616161).build();
		 return b;
	 },
	 -ESPIPE, ""},
	{"property length beyond the block",
	 [] {
		 // The value is empty but claims 256 bytes, while only the two closing tokens follow. The
		 // name offset 0 is valid, so the length is the sole error.
		 return test::blob_builder().begin("").prop_at(0, "", 0x100).end_node().end()
			 .raw_strings(std::string("a\0", 2)).build();
	 },
	 -ESPIPE, ""},
	{"property length near 4 GiB",
	 [] {
		 // The value would start at offset 20 of the block. In 32 bits, 20 + 0xfffffffc wraps to
		 // 16, which looks as if it fits, so the length must be compared with the room left or
		 // added in a wider type.
		 return test::blob_builder().begin("").prop_at(0, "", 0xfffffffc).end_node().end()
			 .raw_strings(std::string("a\0", 2)).build();
	 },
	 -ESPIPE, ""},
	{"property header cut by the block's end",
	 [] {
		 // The property token is followed by its length only; the word for the name offset is
		 // missing.
		 blob b = test::blob_builder().begin("").word(FDT_PROP).word(0).build();
		 return b;
	 },
	 -ESPIPE, ""},
	{"name offset beyond the strings",
	 [] {
		 return test::blob_builder().begin("").prop_at(7, "x").end_node().end()
			 .raw_strings(std::string("a\0", 2)).build();
	 },
	 -ESPIPE, ""},
	{"name offset at the strings' end",
	 [] {
		 // The strings are 2 bytes long, so offset 2 is the first one out of range. This catches a
		 // check that uses "greater than" where "greater or equal" is needed.
		 return test::blob_builder().begin("").prop_at(2, "x").end_node().end()
			 .raw_strings(std::string("a\0", 2)).build();
	 },
	 -ESPIPE, ""},
	{"name without its NUL in the strings",
	 [] {
		 return test::blob_builder().begin("").prop_at(0, "x").end_node().end()
			 .raw_strings("abc").build();
	 },
	 -ESPIPE, ""},
	{"nesting deeper than the limit", [] { return nested(OF_MAX_DEPTH + 1); }, -EINVAL,
	 "unflatten: nodes nested deeper than 64\n"},
};

class OfUnflattenBroken : public ::testing::TestWithParam<broken_case> {};

TEST_P(OfUnflattenBroken, IsRefusedWithItsErrorAndMessage)
{
	const broken_case &c = GetParam();
	blob b = c.make();
	// Capturing starts after the blob is made, so that only what the reader prints is compared.
	test::capture_start();
	device_node *np = of_unflatten_dtb(nullptr, b.data(), b.size() - c.cut);
	// Stops the test here, since PTR_ERR of a real node would be a meaningless number.
	ASSERT_TRUE(IS_ERR(np)) << c.what;
	EXPECT_EQ(PTR_ERR(np), c.error) << c.what;
	if (c.message && *c.message) {
		EXPECT_NE(test::captured().find(c.message), std::string::npos)
			<< c.what << ": " << test::captured();
	} else if (c.message) {
		EXPECT_EQ(test::captured(), "") << c.what;
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, OfUnflattenBroken, ::testing::ValuesIn(broken_cases),
			 [](const auto &info) {
				 // Test names may hold only letters, digits and underscores and must be unique, so
				 // "version 16" becomes "version_16". Two descriptions that differ only in
				 // punctuation would clash.
				 std::string n;
				 for (const char *p = info.param.what; *p; p++)
					 n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
				 return n;
			 });

TEST(OfUnflatten, ShortReadNamesBothSizes)
{
	// The table leaves this message unchecked because both sizes depend on what dtc wrote; here
	// the whole line is built from the blob's real size.
	blob b = sample();
	test::capture_start();
	device_node *np = of_unflatten_dtb(nullptr, b.data(), b.size() - 1);
	ASSERT_TRUE(IS_ERR(np));
	EXPECT_EQ(test::captured(), "unflatten: total size " + hex8(static_cast<uint32_t>(b.size())) +
					    " does not fit the " + std::to_string(b.size() - 1) +
					    " bytes read\n");
}

TEST(OfUnflatten, NoPointerIsRefused)
{
	EXPECT_EQ(PTR_ERR(of_unflatten_dtb(nullptr, nullptr, 100)), -EINVAL);
}

// A refused blob leaves nothing on the heap: a thousand failures of a blob
// whose tree is built up to its last token do not move the heap's break.
TEST(OfUnflatten, AFailureFreesTheTreeBuiltSoFar)
{
	test::blob_builder bb;
	bb.begin("");
	for (int i = 0; i < 50; i++)
		bb.begin("node" + std::to_string(i)).prop("value", std::string(200, 'v')).end_node();
	// The unknown tag stands where the root's end would be, so all 50 nodes exist when the reader
	// gives up.
	blob b = bb.word(0x55).build();
	char *before = static_cast<char *>(vexmoor::sbrk(0));
	for (int i = 0; i < 1000; i++) {
		device_node *np = of_unflatten_dtb(nullptr, b.data(), b.size());
		ASSERT_EQ(PTR_ERR(np), -EINVAL);
	}
	char *after = static_cast<char *>(vexmoor::sbrk(0));
	// The values alone come to 50 * 200 = 10,000 bytes a tree, so a thousand lost trees would move
	// the break by about 10 MB. The 64 KiB allowance leaves room for the heap's first growth.
	EXPECT_LT(after - before, 64 * 1024) << "each failure left its tree on the heap";
}

TEST(OfMerge, UpdatesAndAddsWithoutRemoving)
{
	blob first = test::dtc_blob(R"(/ {
		a = "a long first value";
		keep = <1>;
		n1 { p = <1>; };
	};)");
	blob second = test::dtc_blob(R"(/ {
		a = "short";
		added = <2>;
		N1 { q = <3>; };
		n2 { };
	};)");
	test::tree t = test::unflatten(first);
	ASSERT_TRUE(t);
	device_node *merged = of_unflatten_dtb(t.get(), second.data(), second.size());
	// A merge returns the root it was given, so t still owns the result and there is no second
	// tree to free.
	ASSERT_EQ(merged, t.get());
	EXPECT_EQ(test::prop_bytes(t.get(), "a"), std::string("short\0", 6))
		<< "the shorter value keeps its own length";
	EXPECT_EQ(test::shape(t.get()), "{a=6,keep=4,added=4,}[n1{p=4,q=4,}[]n2{}[]]")
		<< "the property keeps its place, n1 is found ignoring case, nothing goes";
}

// What fdtdump prints of a blob.
std::string fdtdump(const void *data, size_t size)
{
	test::tool_dir dir;
	test::write_host_file(dir.file("t.dtb"), data, size);
	int status;
	std::string out = test::run_tool("fdtdump " + dir.file("t.dtb"), &status);
	EXPECT_EQ(status, 0) << out;
	return out;
}

size_t count_of(const std::string &text, const std::string &what)
{
	size_t n = 0;
	// The search resumes one character after each match, so overlapping matches count too: "aa"
	// occurs twice in "aaa".
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

// A tree read from a blob that repeats a property in a node (dtc writes one
// with -f) holds every copy. A merged value takes the first copy's place and
// the later copies go, so that no old value is left behind it for a lookup
// or the kernel to find (only the first copy was replaced before). A blob
// that itself repeats a name leaves its last value, once.
struct repeated_merge_case {
	// The two sources are only the body of a root node; the test wraps them in "/ { ... };". Both
	// shapes are of node n alone, not of the whole tree.
	const char *what;
	const char *tree_dts;
	const char *blob_dts;
	const char *read_shape; // the tree before the merge
	const char *merged_shape;
	std::string value; // of /n a after the merge
};

// Where the blob repeats a name, "one" and "two" are both 4 bytes long, so the shape cannot tell
// which was kept and only the value column can.
const repeated_merge_case repeated_merge_cases[] = {
	{"tree repeats, blob once", "n { a = \"old one\"; x = <1>; a = \"old two\"; b = <5>; };",
	 "n { a = \"new\"; };", "n{a=8,x=4,a=8,b=4,}[]", "n{a=4,x=4,b=4,}[]",
	 std::string("new\0", 4)},
	{"tree thrice, blob once", "n { a = <1>; a = <2>; x = <1>; a = <3>; };", "n { a = <9 9>; };",
	 "n{a=4,a=4,x=4,a=4,}[]", "n{a=8,x=4,}[]", test::cells({9, 9})},
	{"blob repeats, tree once", "n { x = <1>; a = \"old\"; };",
	 "n { a = \"one\"; y = <2>; a = \"two\"; };", "n{x=4,a=4,}[]", "n{x=4,a=4,y=4,}[]",
	 std::string("two\0", 4)},
	{"both repeat", "n { a = \"old one\"; a = \"old two\"; };",
	 "n { a = \"one\"; a = \"last\"; };", "n{a=8,a=8,}[]", "n{a=5,}[]",
	 std::string("last\0", 5)},
	{"blob repeats, tree has none", "n { x = <1>; };", "n { a = \"one\"; a = \"two\"; };",
	 "n{x=4,}[]", "n{x=4,a=4,}[]", std::string("two\0", 4)},
};

// GoogleTest finds this overload through the type's namespace and prints the description instead
// of the struct's raw bytes.
void PrintTo(const repeated_merge_case &c, std::ostream *os)
{
	*os << c.what;
}

class OfMergeRepeated : public ::testing::TestWithParam<repeated_merge_case> {};

TEST_P(OfMergeRepeated, LeavesTheMergedValueOnce)
{
	const repeated_merge_case &c = GetParam();
	blob first = test::dtc_blob(std::string("/ { ") + c.tree_dts + " };", "-f");
	blob second = test::dtc_blob(std::string("/ { ") + c.blob_dts + " };", "-f");
	test::tree t = test::unflatten(first);
	ASSERT_TRUE(t);
	device_node *n = of_find_node_by_path_from(t.get(), "/n");
	ASSERT_NE(n, nullptr);
	// Proves that the copies survived both dtc and the reader; without them the merge would have
	// nothing to remove and the checks below would show little.
	ASSERT_EQ(test::shape(n), c.read_shape) << "read as it stands";

	ASSERT_EQ(of_unflatten_dtb(t.get(), second.data(), second.size()), t.get());
	EXPECT_EQ(test::shape(n), c.merged_shape);
	EXPECT_EQ(test::prop_bytes(n, "a"), c.value);
	// The node is looked up again by path to show that the merge changed the existing /n and that
	// the pointer held from before still names the same data.
	EXPECT_EQ(test::prop_bytes(of_find_node_by_path_from(t.get(), "/n"), "a"), c.value);

	// The written blob holds the one value, as fdtget and fdtdump read it.
	test::fdt_ptr f(of_flatten_dtb(t.get()));
	ASSERT_TRUE(f);
	int status;
	// Reading as single hex bytes suits strings and cells alike, so one comparison serves all the
	// cases.
	std::string hex = test::fdtget(f.get(), test::blob_size(f.get()), "-tbx /n a", &status);
	EXPECT_EQ(status, 0) << hex;
	std::string want_hex;
	// Bytes are written without leading zeros and with one space between them: "new" with its NUL
	// becomes "6e 65 77 0". The unsigned type keeps each byte to two digits, so a space, two
	// digits and the NUL just fill buf.
	for (unsigned char ch : c.value) {
		char buf[4];
		snprintf(buf, sizeof(buf), "%s%x", want_hex.empty() ? "" : " ", ch);
		want_hex += buf;
	}
	EXPECT_EQ(hex, want_hex);
	std::string dump = fdtdump(f.get(), test::blob_size(f.get()));
	// The spaces around the name keep other text that contains an "a" from counting. The next
	// check looks for old text, which the case made of cells does not have, so there this count is
	// what matters.
	EXPECT_EQ(count_of(dump, " a = "), 1u) << dump;
	EXPECT_EQ(count_of(dump, "old"), 0u) << dump;
}

INSTANTIATE_TEST_SUITE_P(Cases, OfMergeRepeated, ::testing::ValuesIn(repeated_merge_cases),
			 [](const ::testing::TestParamInfo<repeated_merge_case> &info) {
				 std::string name;
				 for (const char *p = info.param.what; *p; p++)
					 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
				 return name;
			 });

TEST(OfMerge, AFailedMergeFreesTheInternalTree)
{
	blob good = test::dtc_blob("/ { a = <1>; };");
	device_node *root = of_unflatten_dtb(nullptr, good.data(), good.size());
	ASSERT_FALSE(IS_ERR_OR_NULL(root));
	ASSERT_EQ(of_set_root_node(root), 0);
	// Property b comes before the unknown tag, so the merge has already begun to change the
	// installed tree when it fails.
	blob bad = test::blob_builder().begin("").prop("b", "x").word(0x66).build();
	test::capture_start();
	// From here root is dangling: a failed merge frees the tree it was given, not just the nodes
	// it added.
	device_node *r = of_unflatten_dtb(root, bad.data(), bad.size());
	EXPECT_EQ(PTR_ERR(r), -EINVAL);
	EXPECT_EQ(of_get_root_node(), nullptr) << "the tree merged into was freed and uninstalled";
	blob again = test::dtc_blob("/ { };");
	device_node *fresh = of_unflatten_dtb(nullptr, again.data(), again.size());
	ASSERT_FALSE(IS_ERR_OR_NULL(fresh));
	// Installing another tree succeeds, so the failed merge left the slot usable. The of_free
	// below then also uninstalls the tree, leaving no root for later tests.
	EXPECT_EQ(of_set_root_node(fresh), 0);
	of_free(fresh);
	EXPECT_EQ(of_get_root_node(), nullptr);
}

// Every variant's tree of the build: the model and compatible strings.
TEST(OfBoardTrees, EachVariantNamesItself)
{
	for (int n = 0; n <= 6; n++) {
		// The digit n is the last one of the variant's number and appears again in the model and
		// the first compatible string, so a file built from the wrong variant's source is noticed.
		std::string path = std::string(VEXMOOR_DTB_DIR) + "/oftree-vkr2041" + std::to_string(n) + ".dtb";
		blob b = test::read_host_file(path);
		ASSERT_FALSE(b.empty()) << path;
		test::tree t = test::unflatten(b);
		ASSERT_TRUE(t) << path;
		std::string d = std::to_string(n);
		// The property's bytes include its final NUL. It is added as a one-character string
		// because a "\0" literal would be taken as empty.
		EXPECT_EQ(test::prop_bytes(t.get(), "model"), "Tarnwell VKR-2041" + d + std::string(1, '\0'));
		EXPECT_EQ(test::prop_bytes(t.get(), "compatible"),
			  "tarnwell,vkr2041" + d + std::string(1, '\0') + "fsl,imx28" + std::string(1, '\0'));
		EXPECT_NE(of_find_node_by_path_from(t.get(), "/chosen"), nullptr);
		EXPECT_NE(of_find_node_by_path_from(t.get(), "/memory@40000000"), nullptr);
		device_node *uart = of_find_node_by_path_from(t.get(), "/apb@80000000/serial@80074000");
		ASSERT_NE(uart, nullptr);
		EXPECT_EQ(test::prop_bytes(uart, "reg"), test::cells({0x80074000, 0x1000}));
	}
}

} // namespace
