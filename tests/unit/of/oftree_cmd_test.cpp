// The oftree command over a RAM file system: loading (and merging) into the
// internal tree, dumping a file or the internal tree, saving the fixed-up
// tree (read back by fdtget), freeing, and every failure with its text and
// status.
#include <gtest/gtest.h>

#include "boot.h"
#include "errno.h"
#include "filecmd_fixture.h"
#include "globalvar.h"
#include "heap_squeeze.h"
#include "malloc.h"
#include "memory.h"
#include "of_fixture.h"
#include "param.h"

TEST_COMMAND(oftree);

namespace {

using namespace vexmoor;
using test::cmd_result;

class OftreeCommand : public test::filecmd_test {
protected:
	void SetUp() override
	{
		filecmd_test::SetUp();
		static bool fixups = false;
		if (!fixups) {
			ASSERT_EQ(of_register_fixup(of_fixup_bootargs), 0);
			ASSERT_EQ(of_register_fixup(of_memory_fixup), 0);
			fixups = true;
		}
		bank.start = 0x40000000;
		bank.size = 0x08000000;
		memory_banks.push_back(bank);
	}
	void TearDown() override
	{
		memory_banks.remove(bank);
		of_free(of_get_root_node());
		filecmd_test::TearDown();
	}

	static void put_blob(const char *path, const test::blob &b)
	{
		ASSERT_EQ(write_file(path, const_cast<uint8_t *>(b.data()), b.size()), 0);
	}
	static cmd_result oftree(std::vector<std::string> args)
	{
		args.insert(args.begin(), "oftree");
		return test::run_captured(__vexmoor_cmd_oftree, args);
	}

	test::banks_aside banks;
	memory_bank bank{};
};

const char *const first_dts = "/ { a = \"first\"; keep = <1>; chosen { }; n1 { p = <1>; }; };";
const char *const second_dts = "/ { a = \"2nd\"; added = <2>; n1 { q = <3>; }; n2 { }; };";

TEST_F(OftreeCommand, LoadThenMergeThenDump)
{
	put_blob("/one.dtb", test::dtc_blob(first_dts));
	put_blob("/two.dtb", test::dtc_blob(second_dts));
	EXPECT_EQ(oftree({"-l", "/one.dtb"}), (cmd_result{0, ""}));
	ASSERT_NE(of_get_root_node(), nullptr);
	EXPECT_EQ(oftree({"-l", "/two.dtb"}), (cmd_result{0, ""}));
	EXPECT_EQ(oftree({"-d"}), (cmd_result{0, " {\n"
						"\ta = \"2nd\";\n"
						"\tkeep = <0x1>;\n"
						"\tadded = <0x2>;\n"
						"\tchosen {\n"
						"\t};\n"
						"\tn1 {\n"
						"\t\tp = <0x1>;\n"
						"\t\tq = <0x3>;\n"
						"\t};\n"
						"\tn2 {\n"
						"\t};\n"
						"};\n"}));
	EXPECT_EQ(oftree({"-d", "-n", "/n1"}), (cmd_result{0, "n1 {\n\tp = <0x1>;\n\tq = <0x3>;\n};\n"}));
	EXPECT_EQ(oftree({"-d", "-n", "/none"}), (cmd_result{-ENOENT, ""}));
}

// A tree file that names a property twice in a node (dtc -f writes one)
// loads with both copies; a blob merged over it leaves its value once, and
// the saved tree carries no old copy (before, the second copy stayed).
TEST_F(OftreeCommand, MergeOverARepeatedPropertyLeavesOneValue)
{
	put_blob("/one.dtb", test::dtc_blob("/ { a = \"first\"; keep = <1>; a = \"second\"; };", "-f"));
	put_blob("/two.dtb", test::dtc_blob("/ { a = \"merged\"; };"));
	EXPECT_EQ(oftree({"-l", "/one.dtb"}), (cmd_result{0, ""}));
	EXPECT_EQ(oftree({"-d"}), (cmd_result{0, " {\n\ta = \"first\";\n\tkeep = <0x1>;\n"
						"\ta = \"second\";\n};\n"}));
	EXPECT_EQ(oftree({"-l", "/two.dtb"}), (cmd_result{0, ""}));
	EXPECT_EQ(oftree({"-d"}), (cmd_result{0, " {\n\ta = \"merged\";\n\tkeep = <0x1>;\n};\n"}));
	EXPECT_EQ(oftree({"-s", "/saved.dtb"}), (cmd_result{0, ""}));
	std::string saved = read_string("/saved.dtb");
	int status;
	EXPECT_EQ(test::fdtget(saved.data(), saved.size(), "-t s / a", &status), "merged");
	EXPECT_EQ(status, 0);
}

// A tree file that the heap holds but not its tree: "oftree -l" reports the
// failure and the shell goes on, with nothing left on the heap and no tree
// installed (before, the loader stopped with "out of memory").
TEST_F(OftreeCommand, ATreeTheHeapCannotHoldIsRefused)
{
	std::string dts = "/ {";
	for (int i = 0; i < 200; i++)
		dts += " n" + std::to_string(i) + " { a = <" + std::to_string(i) + ">; b; };";
	put_blob("/big.dtb", test::dtc_blob(dts + " };"));
	const size_t blob_size = read_string("/big.dtb").size();
	// Once with room enough: what the console capture of the test takes at
	// its first output in the process is not counted as left behind.
	ASSERT_EQ(oftree({"-l", "/big.dtb"}), (cmd_result{0, ""}));
	of_free(of_get_root_node());
	int parse_refused = 0, loaded = 0;
	for (size_t room = blob_size; room < 64 * blob_size; room += blob_size) {
		cmd_result r;
		size_t in_use;
		{
			test::heap_squeeze full(room);
			in_use = test::heap_in_use();
			r = oftree({"-l", "/big.dtb"});
			if (r.status) {
				EXPECT_EQ(of_get_root_node(), nullptr) << room;
				EXPECT_EQ(test::heap_in_use(), in_use) << room;
			}
		}
		if (r.status == 0) {
			EXPECT_EQ(r.out, "") << room;
			ASSERT_NE(of_find_node_by_path("/n199"), nullptr) << room;
			of_free(of_get_root_node());
			loaded++;
			break;
		}
		if (r.out == "unable to read /big.dtb\n") {
			EXPECT_EQ(r.status, 1) << room;
			continue;
		}
		EXPECT_EQ(r, (cmd_result{-ENOMEM, "parse oftree: Out of memory\n"})) << room;
		parse_refused++;
	}
	EXPECT_GT(parse_refused, 0) << "no room held the file but not its tree";
	EXPECT_EQ(loaded, 1) << "no room held the tree";
}

TEST_F(OftreeCommand, DumpOfAFileLeavesTheInternalTree)
{
	put_blob("/one.dtb", test::dtc_blob("/ { x = [01 02 03]; };"));
	EXPECT_EQ(oftree({"-d", "/one.dtb"}), (cmd_result{0, " {\n\tx = [01 02 03];\n};\n"}));
	EXPECT_EQ(of_get_root_node(), nullptr);
	EXPECT_EQ(oftree({"-d"}), (cmd_result{-ENOENT, ""})) << "no internal tree: silent";
}

TEST_F(OftreeCommand, BadBlobs)
{
	write_string("/text", "#!/bin/sh\necho not a tree\n");
	EXPECT_EQ(oftree({"-l", "/text"}),
		  (cmd_result{-EINVAL, "bad magic: 0x23212f62\nparse oftree: Invalid argument\n"}));
	EXPECT_EQ(of_get_root_node(), nullptr) << "nothing installed";
	EXPECT_EQ(oftree({"-d", "/text"}),
		  (cmd_result{1, "bad magic: 0x23212f62\nparse oftree: Invalid argument\n"}));

	// A second, bad blob fails the merge and leaves no internal tree.
	put_blob("/one.dtb", test::dtc_blob(first_dts));
	test::blob bad = test::dtc_blob(second_dts);
	test::put_be32(bad, test::H_VERSION, 16);
	put_blob("/bad.dtb", bad);
	EXPECT_EQ(oftree({"-l", "/one.dtb"}).status, 0);
	EXPECT_EQ(oftree({"-l", "/bad.dtb"}),
		  (cmd_result{-EINVAL, "bad dt version: 0x00000010\nparse oftree: Invalid argument\n"}));
	EXPECT_EQ(of_get_root_node(), nullptr);

	// A file cut short: its header's size is more than was read.
	test::blob whole = test::dtc_blob(first_dts);
	put_blob("/cut.dtb", test::blob(whole.begin(), whole.end() - 8));
	cmd_result r = oftree({"-l", "/cut.dtb"});
	EXPECT_EQ(r.status, -ESPIPE);
	EXPECT_NE(r.out.find("parse oftree: Illegal seek\n"), std::string::npos) << r.out;
}

TEST_F(OftreeCommand, SaveWritesTheFixedTree)
{
	(void)globalvar_add_simple("linux.bootargs.base");
	ASSERT_EQ(dev_set_param(&global_device, "linux.bootargs.base", "console=ttyAMA0,115200"), 0);
	put_blob("/one.dtb", test::dtc_blob(first_dts));
	ASSERT_EQ(oftree({"-l", "/one.dtb"}).status, 0);
	EXPECT_EQ(oftree({"-s", "/saved.dtb"}), (cmd_result{0, ""}));
	std::string saved = read_string("/saved.dtb");
	const uint8_t *b = reinterpret_cast<const uint8_t *>(saved.data());
	ASSERT_GE(saved.size(), 40u);
	EXPECT_EQ(test::header(b, test::H_TOTALSIZE), saved.size());
	int status;
	// (Other tests of this process may have made more linux.bootargs.*.)
	std::string cmdline = linux_bootargs_get();
	EXPECT_EQ(cmdline.rfind("console=ttyAMA0,115200", 0), 0u);
	EXPECT_EQ(test::fdtget(b, saved.size(), "-t s /chosen bootargs", &status), cmdline);
	EXPECT_EQ(test::fdtget(b, saved.size(), "-t x /memory reg", &status), "40000000 8000000");
	EXPECT_EQ(test::fdtget(b, saved.size(), "-t s / a", &status), "first");
	// The internal tree keeps the changes.
	EXPECT_NE(of_find_node_by_path("/memory"), nullptr);
	EXPECT_NE(of_find_property(of_find_node_by_path("/chosen"), "bootargs", nullptr), nullptr);
}

TEST_F(OftreeCommand, SaveFailures)
{
	EXPECT_EQ(oftree({"-s"}), (cmd_result{-ENOENT, "no file given\n"}));
	EXPECT_EQ(oftree({"-s", "/x.dtb"}), (cmd_result{-EINVAL, "no devicetree available\n"}));
	put_blob("/one.dtb", test::dtc_blob(first_dts));
	ASSERT_EQ(oftree({"-l", "/one.dtb"}).status, 0);
	EXPECT_EQ(oftree({"-s", "/nodir/x.dtb"}),
		  (cmd_result{1, "could not open /nodir/x.dtb: No such file or directory\n"}));
}

// A write that fails is reported and the blob is freed all the same: many
// failed saves leave the heap where it was.
TEST_F(OftreeCommand, SaveReportsAFailedWriteAndFreesItsBlob)
{
	test::ram_dev &dev = add_ram_dev("tdev", 1 << 20);
	dev.fail_write = true;
	put_blob("/one.dtb", test::dtc_blob(first_dts));
	ASSERT_EQ(oftree({"-l", "/one.dtb"}).status, 0);
	EXPECT_EQ(oftree({"-s", "/dev/tdev"}), (cmd_result{1, "could not write /dev/tdev: I/O error\n"}));
	char *before = static_cast<char *>(vexmoor::sbrk(0));
	for (int i = 0; i < 100; i++)
		ASSERT_EQ(oftree({"-s", "/dev/tdev"}).status, 1);
	char *after = static_cast<char *>(vexmoor::sbrk(0));
	EXPECT_LT(after - before, 256 * 1024) << "each save left its 64 KiB blob on the heap";

	test::ram_dev &small = add_ram_dev("small", 100);
	cmd_result r = oftree({"-s", "/dev/small"});
	EXPECT_EQ(r.status, 1) << "a short write is a failure";
	EXPECT_EQ(r.out.rfind("could not write /dev/small: ", 0), 0u) << r.out;
	(void)small;

	dev.fail_write = false;
	EXPECT_EQ(oftree({"-s", "/dev/tdev"}), (cmd_result{0, ""}));
}

TEST_F(OftreeCommand, FreeAndUsage)
{
	put_blob("/one.dtb", test::dtc_blob(first_dts));
	ASSERT_EQ(oftree({"-l", "/one.dtb"}).status, 0);
	EXPECT_EQ(oftree({"-f"}), (cmd_result{0, ""}));
	EXPECT_EQ(of_get_root_node(), nullptr);
	EXPECT_EQ(oftree({"-f"}), (cmd_result{0, ""})) << "twice is fine";
	EXPECT_EQ(oftree({"-f", "-l", "/one.dtb"}), (cmd_result{0, ""})) << "-f ignores the rest";
	EXPECT_EQ(of_get_root_node(), nullptr);
	EXPECT_EQ(oftree({}), (cmd_result{COMMAND_ERROR_USAGE, ""}));
	EXPECT_EQ(oftree({"/one.dtb"}), (cmd_result{COMMAND_ERROR_USAGE, ""}));
	EXPECT_EQ(oftree({"-p"}), (cmd_result{COMMAND_ERROR_USAGE, "oftree device probe support disabled\n"}));
	EXPECT_EQ(oftree({"-l"}), (cmd_result{-ENOENT, "no fdt given\n"}));
	EXPECT_EQ(oftree({"-l", "/missing"}), (cmd_result{1, "unable to read /missing\n"}));
	EXPECT_EQ(oftree({"-d", "/missing"}), (cmd_result{1, "unable to read /missing\n"}));
}

} // namespace
