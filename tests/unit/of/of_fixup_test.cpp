// Device tree fixups: the kernel command line into /chosen, the SDRAM banks
// into the memory node (in the tree's cell sizes, refused when they do not
// fit), the list's order and its first failure, the fixed blob as fdtget
// reads it, and the command line as the hand-off prints it.
#include <gtest/gtest.h>

#include "boot.h"
#include "console_capture.h"
#include "environment.h"
#include "errno.h"
#include "globalvar.h"
#include "memory.h"
#include "of_fixture.h"
#include "param.h"

namespace {

using namespace vexmoor;

// A bank as the board adds it, without its region and memory device.
struct test_bank {
	// The list links lie inside the bank itself, so the list refers to this very object and the
	// object must not move while it is linked.
	memory_bank bank{};
	test_bank(unsigned long start, unsigned long size)
	{
		bank.start = start;
		bank.size = size;
		memory_banks.push_back(bank);
	}
	// Takes the bank off the list before its memory goes; otherwise memory_banks would keep a link
	// to a dead object.
	~test_bank() { memory_banks.remove(bank); }
	// A copy would carry the links of the original, and its destructor would remove a bank that
	// was never added.
	test_bank(const test_bank &) = delete;
};

// The order of the start-up: the command line, then the memory; a third
// fixup records its calls and gives the result asked for.
int recorded_calls;
// Returned by recorder on each call; a negative value makes the last fixup fail on demand.
int recorder_result;
int recorder(device_node *)
{
	recorded_calls++;
	return recorder_result;
}

// The list of fixups belongs to the process and lasts over all tests, so they are added once. A
// second round would run each of them twice per tree and spoil the count of calls.
void register_fixups()
{
	static bool done = false;
	if (done)
		return;
	// Set before the registrations, because a failing ASSERT leaves the function early and the
	// next test would otherwise register the first ones again.
	done = true;
	ASSERT_EQ(of_register_fixup(of_fixup_bootargs), 0);
	ASSERT_EQ(of_register_fixup(of_memory_fixup), 0);
	// Comes last, so its count also tells whether both fixups before it succeeded.
	ASSERT_EQ(of_register_fixup(recorder), 0);
}

// Adding may fail because the variable exists from an earlier test, and that result is dropped;
// setting the value must work. A failing ASSERT leaves only this helper, not the test that called
// it.
void set_global(const char *name, const char *value)
{
	(void)globalvar_add_simple(name);
	ASSERT_EQ(dev_set_param(&global_device, name, value), 0);
}

class OfFixup : public ::testing::Test {
protected:
	void SetUp() override
	{
		register_fixups();
		recorded_calls = 0;
		recorder_result = 0;
	}
	// The variables are emptied, not removed. Their names stay, and each still adds its separator
	// to command lines joined later in the same process.
	void TearDown() override
	{
		globalvar_set_match("linux.bootargs.", "");
		globalvar_set_match("linux.mtdparts.", "");
		EXPECT_EQ(setenv("bootargs", nullptr), 0);
	}
	// Built before SetUp and destroyed after the test body, so a test's own banks are off the list
	// again before the banks of other tests return to it.
	test::banks_aside banks;
};

TEST_F(OfFixup, CommandLineGoesIntoANewChosen)
{
	set_global("linux.bootargs.base", "console=ttyAMA0,115200");
	test::tree t = test::unflatten(test::dtc_blob("/ { };"));
	ASSERT_TRUE(t);
	EXPECT_EQ(of_fixup_bootargs(t.get()), 0);
	// 22 characters and the closing zero, which is part of the property's value.
	EXPECT_EQ(test::prop_bytes(of_find_node_by_path_from(t.get(), "/chosen"), "bootargs"),
		  std::string("console=ttyAMA0,115200\0", 23));
}

TEST_F(OfFixup, JoinedCommandLineKeepsItsBlanks)
{
	set_global("linux.bootargs.base", "console=ttyAMA0,115200");
	// An empty variable still takes part in the joining, which is why two blanks stand before
	// "root=" in the result.
	set_global("linux.bootargs.network", "");
	set_global("linux.bootargs.root", "root=/dev/mmcblk0p3 rootfstype=ext3 rootwait");
	test::tree t = test::unflatten(test::dtc_blob("/ { chosen { bootargs = \"old\"; other = <1>; }; };"));
	ASSERT_TRUE(t);
	EXPECT_EQ(of_fixup_bootargs(t.get()), 0);
	device_node *chosen = of_find_node_by_path_from(t.get(), "/chosen");
	// 22 characters, two blanks, 44 characters and the closing zero make 69.
	EXPECT_EQ(test::prop_bytes(chosen, "bootargs"),
		  std::string("console=ttyAMA0,115200  root=/dev/mmcblk0p3 rootfstype=ext3 rootwait\0", 69));
	// The old bootargs is taken out and the new one is added behind "other", which keeps its place
	// and length.
	EXPECT_EQ(test::shape(chosen), "chosen{other=4,bootargs=69,}[]") << "the property moves to the end";
}

// A blob may name a property twice in a node (dtc writes one with -f) and
// is read as it stands: the fixups leave one copy, theirs, and none of the
// tree's own for the kernel to find first.
TEST_F(OfFixup, RepeatedPropertiesLeaveOnlyTheFixedValue)
{
	set_global("linux.bootargs.base", "console=ttyAMA0,115200");
	test_bank ram(0x40000000, 0x08000000);
	test::tree t = test::unflatten(test::dtc_blob(
		"/ { #address-cells = <1>; #size-cells = <1>;"
		" chosen { bootargs = \"root=/dev/a\"; x = <1>; bootargs = \"root=/dev/b\"; };"
		" memory { reg = <0 1>; device_type = \"memory\"; reg = <2 3>; }; };",
		"-f"));
	ASSERT_TRUE(t);
	device_node *chosen = of_find_node_by_path_from(t.get(), "/chosen");
	// Each copy is 11 characters and a closing zero. The node pointer stays good over the fixups,
	// which change its properties and not the node.
	ASSERT_EQ(test::shape(chosen), "chosen{bootargs=12,x=4,bootargs=12,}[]") << "read as it stands";
	EXPECT_EQ(of_fixup_bootargs(t.get()), 0);
	EXPECT_EQ(of_memory_fixup(t.get()), 0);
	// Globals of earlier tests in this process join in as blanks.
	const std::string cmdline = linux_bootargs_get();
	EXPECT_EQ(test::shape(chosen), "chosen{x=4,bootargs=" + std::to_string(cmdline.size() + 1) + ",}[]");
	EXPECT_EQ(test::prop_bytes(chosen, "bootargs"), cmdline + '\0');
	device_node *memory = of_find_node_by_path_from(t.get(), "/memory");
	// device_type is "memory" with its zero, 7 bytes; reg is one address cell and one size cell, 8
	// bytes.
	EXPECT_EQ(test::shape(memory), "memory{device_type=7,reg=8,}[]");
	EXPECT_EQ(test::prop_bytes(memory, "reg"), test::cells({0x40000000, 0x08000000}));

	// The blob for the kernel: fdtget finds the one command line.
	fdt_header *blob = of_flatten_dtb(t.get());
	ASSERT_NE(blob, nullptr);
	int status;
	// Reads the value with a tool that shares no code with the program, so an error made alike in
	// writing and reading would still show.
	EXPECT_EQ(test::fdtget(blob, test::blob_size(blob), "-ts /chosen bootargs", &status), cmdline);
	EXPECT_EQ(status, 0);
	vexmoor::free(blob);
}

TEST_F(OfFixup, NoCommandLineLeavesTheTree)
{
	// Globals cannot be removed: with an earlier test's linux.bootargs.*
	// in this process there is always a command line (their separators).
	char *vars = globalvar_get_match("linux.bootargs.", " ");
	// Must be read before the string is freed on the next line.
	bool have_vars = *vars;
	vexmoor::free(vars);
	if (have_vars)
		GTEST_SKIP() << "linux.bootargs.* variables exist from an earlier test in this process";
	test::tree t = test::unflatten(test::dtc_blob("/ { };"));
	ASSERT_TRUE(t);
	EXPECT_EQ(of_fixup_bootargs(t.get()), 0);
	// Without a command line not even an empty /chosen is created.
	EXPECT_EQ(test::shape(t.get()), "{}[]");
	// With no global variables to join, the environment variable bootargs supplies the command
	// line.
	EXPECT_EQ(setenv("bootargs", "from the shell"), 0);
	EXPECT_EQ(of_fixup_bootargs(t.get()), 0);
	EXPECT_EQ(test::prop_bytes(of_find_node_by_path_from(t.get(), "/chosen"), "bootargs"),
		  std::string("from the shell\0", 15));
}

TEST_F(OfFixup, OneBankInOneCellEach)
{
	test_bank ram(0x40000000, 0x08000000);
	test::tree t = test::unflatten(test::dtc_blob("/ { #address-cells = <1>; #size-cells = <1>; };"));
	ASSERT_TRUE(t);
	EXPECT_EQ(of_memory_fixup(t.get()), 0);
	device_node *memory = of_find_node_by_path_from(t.get(), "/memory");
	ASSERT_NE(memory, nullptr);
	EXPECT_EQ(test::prop_bytes(memory, "device_type"), std::string("memory\0", 7));
	EXPECT_EQ(test::prop_bytes(memory, "reg"), test::cells({0x40000000, 0x08000000}));
}

TEST_F(OfFixup, TwoAddressCellsOneSizeCell)
{
	test_bank ram(0x40000000, 0x10000000);
	test::tree t = test::unflatten(test::dtc_blob("/ { #address-cells = <2>; #size-cells = <1>; };"));
	ASSERT_TRUE(t);
	EXPECT_EQ(of_memory_fixup(t.get()), 0);
	// The address takes two cells with the high one first, so 0x40000000 becomes 0 and 0x40000000;
	// the size follows in a single cell.
	EXPECT_EQ(test::prop_bytes(of_find_node_by_path_from(t.get(), "/memory"), "reg"),
		  test::cells({0, 0x40000000, 0x10000000}));
}

TEST_F(OfFixup, TheMemoryNodeWithAUnitAddressIsTheOne)
{
	test_bank ram(0x40000000, 0x10000000);
	test::tree t = test::unflatten(test::dtc_blob(
		"/ { #address-cells = <1>; #size-cells = <1>; memory@40000000 { device_type = \"memory\"; reg = <0x40000000 0x8000000>; keep = <7>; }; };"));
	ASSERT_TRUE(t);
	EXPECT_EQ(of_memory_fixup(t.get()), 0);
	// An existing node is changed in place, although its name carries a unit address.
	EXPECT_EQ(t->children.size(), 1u) << "no second memory node";
	device_node *memory = of_find_node_by_path_from(t.get(), "/memory@40000000");
	ASSERT_NE(memory, nullptr);
	// The size 0x8000000 of the source is replaced by that of the bank.
	EXPECT_EQ(test::prop_bytes(memory, "reg"), test::cells({0x40000000, 0x10000000}));
	EXPECT_EQ(test::shape(memory), "memory@40000000{keep=4,device_type=7,reg=8,}[]")
		<< "other properties stay";
}

// A tree or a number of banks that the memory fixup must refuse as a whole.
struct refused_case {
	const char *what;
	const char *dts;
	// How many banks of 1 MiB are on the list during the case.
	int banks;
};

// The first four rows break the range of the cell counts; the last two exceed 256 bytes of reg,
// with 33 * 8 = 264 and 9 * 32 = 288. A tree without cell properties counts one cell for each,
// hence 8 bytes per bank.
const refused_case refused_cases[] = {
	{"zero address cells", "/ { #address-cells = <0>; #size-cells = <1>; };", 1},
	{"five address cells", "/ { #address-cells = <5>; #size-cells = <1>; };", 1},
	{"zero size cells", "/ { #address-cells = <1>; #size-cells = <0>; };", 1},
	{"huge size cells", "/ { #address-cells = <1>; #size-cells = <0x40000000>; };", 1},
	{"33 banks of 8 bytes", "/ { };", 33},
	{"9 banks of 32 bytes", "/ { #address-cells = <4>; #size-cells = <4>; };", 9},
};

// Calls the memory fixup directly, so it needs neither the registered list nor the variables, only
// an empty bank list.
class OfMemoryRefused : public ::testing::TestWithParam<refused_case> {
protected:
	test::banks_aside banks_of_others;
};

TEST_P(OfMemoryRefused, NothingIsWritten)
{
	const refused_case &c = GetParam();
	// Held by pointer, because a test_bank can be neither copied nor moved when the vector grows.
	std::vector<std::unique_ptr<test_bank>> banks;
	for (int i = 0; i < c.banks; i++)
		banks.push_back(std::make_unique<test_bank>(0x40000000 + i * 0x100000, 0x100000));
	test::tree t = test::unflatten(test::dtc_blob(c.dts));
	ASSERT_TRUE(t);
	// The shape holds names, lengths and order, so a memory node or property left behind by the
	// refused fixup would change it.
	std::string before = test::shape(t.get());
	test::capture_start();
	EXPECT_EQ(of_memory_fixup(t.get()), -EINVAL) << c.what;
	EXPECT_EQ(test::shape(t.get()), before) << c.what;
	// A refusal must say something on the console; the wording is left open.
	EXPECT_NE(test::captured(), "") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, OfMemoryRefused, ::testing::ValuesIn(refused_cases));

TEST_F(OfFixup, EightBanksOfFourCellsFitExactly)
{
	std::vector<std::unique_ptr<test_bank>> banks;
	for (int i = 0; i < 8; i++)
		banks.push_back(std::make_unique<test_bank>(0x40000000 + i * 0x100000, 0x100000));
	test::tree t = test::unflatten(test::dtc_blob("/ { #address-cells = <4>; #size-cells = <4>; };"));
	ASSERT_TRUE(t);
	EXPECT_EQ(of_memory_fixup(t.get()), 0);
	int len = 0;
	EXPECT_NE(of_get_property(of_find_node_by_path_from(t.get(), "/memory"), "reg", &len), nullptr);
	// 8 banks * (4 + 4) cells * 4 bytes = 256, the largest reg accepted; the refused cases above
	// begin just beyond it.
	EXPECT_EQ(len, 256);
}

TEST_F(OfFixup, FixTreeRunsInOrderAndStopsAtTheFirstFailure)
{
	test_bank ram(0x40000000, 0x08000000);
	set_global("linux.bootargs.base", "console=ttyAMA0,115200");
	test::tree t = test::unflatten(test::dtc_blob("/ { };"));
	ASSERT_TRUE(t);
	EXPECT_EQ(of_fix_tree(t.get()), 0);
	// The recorder ran once, so both fixups before it returned 0.
	EXPECT_EQ(recorded_calls, 1);
	std::string cmdline = linux_bootargs_get();
	EXPECT_EQ(test::shape(t.get()), "{}[chosen{bootargs=" + std::to_string(cmdline.size() + 1) +
						",}[]memory{device_type=7,reg=8,}[]]")
		<< "the command line first, then the memory";

	// A failing memory fixup: the recorder after it is not run.
	test::tree bad = test::unflatten(test::dtc_blob("/ { #address-cells = <9>; };"));
	ASSERT_TRUE(bad);
	test::capture_start();
	EXPECT_EQ(of_fix_tree(bad.get()), -EINVAL);
	// Still 1 from the good tree: the list stopped before the recorder.
	EXPECT_EQ(recorded_calls, 1);
	// A failed fixup yields no blob at all, not one with half of the changes.
	EXPECT_EQ(of_get_fixed_tree(bad.get()), nullptr);

	// Now the first two fixups succeed on the tree they have already changed, and the error of the
	// last one comes back as it is.
	recorder_result = -EIO;
	EXPECT_EQ(of_fix_tree(t.get()), -EIO);
	EXPECT_EQ(of_get_fixed_tree(t.get()), nullptr);
}

TEST_F(OfFixup, FixedBlobAsFdtgetReadsIt)
{
	test_bank ram(0x40000000, 0x08000000);
	set_global("linux.bootargs.base", "console=ttyAMA0,115200");
	set_global("linux.bootargs.root", "root=/dev/mmcblk0p3");
	std::string path = std::string(VEXMOOR_DTB_DIR) + "/oftree-vkr20413.dtb";
	test::tree t = test::unflatten(test::read_host_file(path));
	ASSERT_TRUE(t);
	test::fdt_ptr fdt(of_get_fixed_tree(t.get()));
	ASSERT_TRUE(fdt);
	const uint8_t *b = reinterpret_cast<const uint8_t *>(fdt.get());
	size_t size = test::blob_size(fdt.get());
	int status;
	std::string cmdline = linux_bootargs_get();
	// A match at position 0 means the line begins with this text; the blank at its end shows that
	// more was joined on.
	EXPECT_EQ(cmdline.rfind("console=ttyAMA0,115200 ", 0), 0u);
	EXPECT_EQ(test::fdtget(b, size, "-t s /chosen bootargs", &status), cmdline);
	EXPECT_EQ(test::fdtget(b, size, "-t x /memory@40000000 reg", &status), "40000000 8000000");
	// The model and stdout-path come from the source blob and must survive the fixups and the
	// flattening.
	EXPECT_EQ(test::fdtget(b, size, "-t s / model", &status), "Tarnwell VKR-20413");
	EXPECT_EQ(test::fdtget(b, size, "-t s /chosen stdout-path", &status), "serial0:115200n8");
	EXPECT_EQ(test::header(b, test::H_VERSION), 17u);
	EXPECT_EQ(test::header(b, test::H_LAST_COMP), 16u);
	// Twice gives the same blob: both fixups replace what they wrote.
	test::fdt_ptr again(of_get_fixed_tree(t.get()));
	ASSERT_TRUE(again);
	ASSERT_EQ(test::blob_size(again.get()), size);
	EXPECT_EQ(memcmp(again.get(), fdt.get(), size), 0);
}

TEST_F(OfFixup, NoInternalTreeNoBlob)
{
	// A null argument stands for the internal tree, so the result below depends on there being
	// none.
	ASSERT_EQ(of_get_root_node(), nullptr);
	EXPECT_EQ(of_get_fixed_tree(nullptr), nullptr);
}

TEST(OfCmdline, PrintsWhatTheTreeHolds)
{
	test::tree t = test::unflatten(test::dtc_blob("/ { };"));
	ASSERT_TRUE(t);
	test::capture_start();
	of_print_cmdline(t.get());
	EXPECT_EQ(test::captured(), "commandline: no /chosen node\n");

	// An empty node is enough to change the message: a missing node is reported, a missing
	// property is not.
	device_node *chosen = of_create_node(t.get(), "/chosen");
	test::capture_start();
	of_print_cmdline(t.get());
	EXPECT_EQ(test::captured(), "commandline: \n") << "no bootargs: an empty command line";

	// 15 characters and the closing zero. The property does not exist yet and is created by this
	// call.
	ASSERT_EQ(of_set_property(chosen, "bootargs", "console=ttyAMA0", 16, 1), 0);
	test::capture_start();
	of_print_cmdline(t.get());
	EXPECT_EQ(test::captured(), "commandline: console=ttyAMA0\n");
}

TEST(OfCmdline, NeverReadsPastTheValue)
{
	// Three bytes without a closing zero, so only the property's length tells where the text ends.
	test::tree t = test::unflatten(test::dtc_blob("/ { chosen { bootargs = [61 62 63]; }; };"));
	ASSERT_TRUE(t);
	property *pp = of_find_property(of_find_node_by_path_from(t.get(), "/chosen"), "bootargs", nullptr);
	ASSERT_NE(pp, nullptr);
	// The value as it lies in memory: three bytes of bootargs, then others.
	char text[] = "abcXYZ";
	// The tree frees this value later. It has to be put back before the tree goes, since text lies
	// on the stack and must not reach the free.
	void *own = pp->value;
	// The length stays 3, so X, Y and Z lie directly behind the value; printing up to a zero byte
	// would show them.
	pp->value = text;
	test::capture_start();
	of_print_cmdline(t.get());
	pp->value = own;
	EXPECT_EQ(test::captured(), "commandline: abc\n");
}

} // namespace
