// md, mw, memcmp, memcpy and memset on a memory device (tmem, a /dev/mem over
// a host buffer) and on ramfs files, with each access width and the region
// syntax; their messages and results, and the failures they must report.
#include <cstring>
#include <functional>

#include "memcmd_fixture.h"

// record() below takes the addresses of these five commands' __vexmoor_cmd_ records, so a command
// added to a table needs both a line here and a branch there.
TEST_COMMAND(md);
TEST_COMMAND(mw);
TEST_COMMAND(memcmp);
TEST_COMMAND(memcpy);
TEST_COMMAND(memset);

namespace {

using test::mem_test;

// Padding between md's hex and text columns. The hex field is 52 characters wide after the colon
// in each width: four words take 4 * 9 = 36 and leave 16, four bytes take 4 * 3 = 12 and leave 40.
std::string blanks(size_t n)
{
	return std::string(n, ' ');
}

// The records by name, for the tables.
vexmoor::command *record(const std::string &name)
{
	if (name == "md")
		return &__vexmoor_cmd_md;
	if (name == "mw")
		return &__vexmoor_cmd_mw;
	if (name == "memcmp")
		return &__vexmoor_cmd_memcmp;
	if (name == "memcpy")
		return &__vexmoor_cmd_memcpy;
	// Any other name ends up here, so a misspelt command in a table runs memset instead of failing
	// the lookup.
	return &__vexmoor_cmd_memset;
}

// Exactly 32 characters, two md lines of 16. SetUp() copies them without the terminator to
// 0x20..0x3f of tmem.
const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

struct cmd_case {
	std::vector<std::string> args;
	// Expected result: 0 for success, 2 where the tables leave out required arguments, 1 for the
	// other failures.
	int ret;
	// Null: not looked at.
	const char *out;
};

class memcmd_test : public mem_test {
protected:
	void SetUp() override
	{
		// The base class goes first, because the lines below write through its tmem and into its
		// file system.
		mem_test::SetUp();
		memcpy(tmem + 0x20, letters, 32);
		// 14 bytes, with "memory!" starting at offset 7; the offsets and counts in the tests below
		// depend on this.
		write_string("/f", "hello, memory!");
	}

	// Runs the command named by args[0]. The capture is restarted first, so that test::captured()
	// afterwards gives the output of this command alone.
	int run(std::vector<std::string> args)
	{
		vexmoor::command *cmd = record(args[0]);
		test::capture_start();
		return test::run_cmd(*cmd, args);
	}

	// Runs the rows in order on the same tmem and files, so what one row writes is still there for
	// the next.
	void run_table(const std::vector<cmd_case> &cases)
	{
		for (const cmd_case &c : cases) {
			// The printed arguments label each expectation, since all rows fail at the same source
			// line.
			std::string what = testing::PrintToString(c.args);
			EXPECT_EQ(run(c.args), c.ret) << what;
			if (c.out) {
				EXPECT_EQ(test::captured(), c.out) << what;
			}
		}
	}
};


TEST_F(memcmd_test, md_shows_regions_in_each_width)
{
	// Words print in little-endian order: the bytes 41 42 43 44 ("ABCD") at 0x20 appear as
	// 44434241.
	const std::string words = "00000020: 44434241 48474645 4c4b4a49 504f4e4d" + blanks(16) +
				  "ABCDEFGHIJKLMNOP\n" +
				  "00000030: 54535251 58575655 31305a59 35343332" + blanks(16) +
				  "QRSTUVWXYZ012345\n";
	// cmd_case keeps only a pointer to the expected text. The temporaries behind c_str() live
	// until the end of this full expression, so the table must stay inside the call. The first
	// three rows name the same 32 bytes: "+" gives a size, "-" an inclusive end, and numbers may
	// be decimal. Regions reaching past the end are cut short: "/f" shows its 14 bytes of the
	// 0x100 asked for, and 0x10000, the end of tmem, shows nothing.
	run_table({
		{{"md", "-s", "/dev/tmem", "0x20+0x20"}, 0, words.c_str()},
		{{"md", "-s", "/dev/tmem", "0x20-0x3f"}, 0, words.c_str()},
		{{"md", "-l", "-s", "/dev/tmem", "32+32"}, 0, words.c_str()},
		{{"md", "-b", "-s", "/dev/tmem", "0x20-0x23"}, 0,
		 ("00000020: 41 42 43 44" + blanks(40) + "ABCD\n").c_str()},
		{{"md", "-w", "-s", "/dev/tmem", "0x20+8"}, 0,
		 ("00000020: 4241 4443 4645 4847" + blanks(32) + "ABCDEFGH\n").c_str()},
		{{"md", "-x", "-s", "/dev/tmem", "0x20+4"}, 0,
		 ("00000020: 41424344" + blanks(43) + "ABCD\n").c_str()},
		{{"md", "-w", "-x", "-s", "/dev/tmem", "0x20+4"}, 0,
		 ("00000020: 4142 4344" + blanks(42) + "ABCD\n").c_str()},
		{{"md", "-b", "-s", "/f", "0+0x100"}, 0,
		 ("00000000: 68 65 6c 6c 6f 2c 20 6d 65 6d 6f 72 79 21" + blanks(10) +
		  "hello, memory!\n").c_str()},
		{{"md", "-b", "-s", "/f", "7"}, 0,
		 ("00000007: 6d 65 6d 6f 72 79 21" + blanks(31) + "memory!\n").c_str()},
		{{"md", "-s", "/dev/tmem", "0x10000+4"}, 0, ""},
	});
}

TEST_F(memcmd_test, md_without_size_shows_256_bytes)
{
	EXPECT_EQ(run({"md", "-s", "/dev/tmem", "0x20"}), 0);
	std::string out = test::captured();
	EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 16);
	// 256 bytes from 0x20 end with the line at 0x20 + 0xf0 = 0x110. A full line has 9 + 52 + 16 +
	// 1 = 78 characters including the newline, so this checks that the last line is complete.
	EXPECT_EQ(out.rfind("00000110: "), out.size() - 78) << out;
}

TEST_F(memcmd_test, md_reads_regions_longer_than_its_buffer)
{
	// The region 0x10+0x1000 ends at 0x100f, so its last line is the one at 0x1000. Known text
	// there shows that address and data still agree at the end.
	memcpy(tmem + 0x1000, "0123456789abcdef", 16);
	EXPECT_EQ(run({"md", "-b", "-s", "/dev/tmem", "0x10+0x1000"}), 0);
	std::string out = test::captured();
	EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 0x100);
	const std::string last = "00001000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66" +
				 blanks(4) + "0123456789abcdef\n";
	EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

TEST_F(memcmd_test, md_failures)
{
	// 0x10001 is one past the end of tmem, where the seek itself fails; 0x10000 can still be
	// sought to and reads as empty.
	run_table({
		{{"md"}, 2, ""},
		{{"md", "0x40000000-0x3fffffff"}, 1,
		 "end < start\ncould not parse: 0x40000000-0x3fffffff\n"},
		{{"md", "-s", "/dev/tmem", "zz"}, 1, "could not parse: zz\n"},
		{{"md", "-s", "/dev/tmem", "1m"}, 1, "could not parse: 1m\n"},
		{{"md", "-z", "0"}, 1, nullptr},
		{{"md", "-s", "/nofile", "0"}, 1, "open: No such file or directory\n"},
		{{"md", "-s", "/dev/tmem", "0x10001"}, 1, "lseek: Invalid argument\n"},
		// A device that cannot be read is a failure, not an empty region.
		{{"md", "-s", "/dev/null", "0"}, 1, "read: Function not implemented\n"},
	});
}

TEST_F(memcmd_test, md_stops_at_ctrl_c_and_fails)
{
	// The key has to be waiting before the command starts, as run() returns only when it is done.
	// md then prints one of the 16 lines.
	test::type_keys("\x03");
	EXPECT_EQ(run({"md", "-s", "/dev/tmem", "0x20+0x100"}), 1);
	std::string out = test::captured();
	EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

struct mw_case {
	std::vector<std::string> args;
	// Expected memory from 0x10 upwards, lowest address first.
	std::vector<unsigned char> bytes;
};

TEST_F(memcmd_test, mw_writes_items_of_each_width)
{
	// Values are cut to the item width (0x1ff becomes 0xff with -b) and a leading 0 means octal
	// (010 is 8). Without a width, items have four bytes; -x stores the high byte first.
	const mw_case cases[] = {
		{{"mw", "-w", "-d", "/dev/tmem", "0x10", "0x1234", "0x5678"}, {0x34, 0x12, 0x78, 0x56}},
		{{"mw", "-b", "-d", "/dev/tmem", "0x10", "0x1ff", "2", "010"}, {0xff, 0x02, 0x08}},
		{{"mw", "-d", "/dev/tmem", "0x10", "0x12345678"}, {0x78, 0x56, 0x34, 0x12}},
		{{"mw", "-l", "-x", "-d", "/dev/tmem", "16", "0x12345678"}, {0x12, 0x34, 0x56, 0x78}},
		{{"mw", "-w", "-x", "-d", "/dev/tmem", "0x10", "0x1234"}, {0x12, 0x34}},
		{{"mw", "-b", "-x", "-d", "/dev/tmem", "0x10", "0xab"}, {0xab}},
	};
	for (const mw_case &c : cases) {
		// The filler makes an item written too wide, or one too many, show up in the byte checked
		// after the expected ones.
		memset(tmem + 0x10, 0xee, 16);
		std::string what = testing::PrintToString(c.args);
		EXPECT_EQ(run(c.args), 0) << what;
		EXPECT_EQ(std::vector<unsigned char>(tmem + 0x10, tmem + 0x10 + c.bytes.size()), c.bytes)
			<< what;
		EXPECT_EQ(tmem[0x10 + c.bytes.size()], 0xee) << what;
	}

	EXPECT_EQ(run({"mw", "-b", "-d", "/dev/tmem", "1K", "0x77"}), 0);
	EXPECT_EQ(tmem[1024], 0x77) << "the address takes a size suffix";
	EXPECT_EQ(run({"mw", "-b", "-d", "/f", "2", "0x58"}), 0);
	EXPECT_EQ(read_string("/f"), "heXlo, memory!");
}

TEST_F(memcmd_test, mw_failures)
{
	run_table({
		{{"mw"}, 2, ""},
		{{"mw", "0x10"}, 2, ""},
		{{"mw", "-q", "0", "1"}, 1, nullptr},
		{{"mw", "-d", "/nofile", "0", "1"}, 1, "open: No such file or directory\n"},
		{{"mw", "-d", "/dev/tmem", "0xfffc", "1", "2"}, 1, "write: No space left on device\n"},
		{{"mw", "-d", "/dev/defaultenv", "0", "1"}, 1, "write: Operation not permitted\n"},
	});
	// The first word fills 0xfffc..0xffff and the second would begin at the end of the device. The
	// failure does not undo the first.
	EXPECT_EQ(tmem[0xfffc], 1) << "the first value was written";
}

TEST_F(memcmd_test, memcmp_compares_regions)
{
	// 0x1800 is 6144 bytes, the 6K of the second row, just as 4K and 16K are 0x1000 and 0x4000.
	// The row with 0x1001 relies on the bytes at 0x1000 and 0x1001 being different.
	memcpy(tmem + 0x4000, tmem + 0x1000, 0x1800);
	run_table({
		{{"memcmp", "-s", "/dev/tmem", "-d", "/dev/tmem", "0x1000", "0x4000", "0x1800"}, 0, "OK\n"},
		{{"memcmp", "-b", "-s", "/dev/tmem", "-d", "/dev/tmem", "4K", "16K", "6K"}, 0, "OK\n"},
		{{"memcmp", "-w", "-s", "/dev/tmem", "-d", "/dev/tmem", "0x1000", "0x4000", "0x1800"}, 0, "OK\n"},
		{{"memcmp", "-l", "-s", "/dev/tmem", "-d", "/dev/tmem", "0x1000", "0x4000", "0x1800"}, 0, "OK\n"},
		{{"memcmp", "-s", "/dev/tmem", "-d", "/dev/tmem", "0x1000", "0x20", "0"}, 0, "OK\n"},
		{{"memcmp", "-s", "/f", "-d", "/f", "0", "0"}, 0, "OK\n"},
		{{"memcmp", "-s", "/f", "-d", "/f", "7", "7"}, 0, "OK\n"},
		{{"memcmp", "-s", "/dev/tmem", "-d", "/dev/tmem", "0x1000", "0x1001", "8"}, 1,
		 "files differ at offset 0\n"},
	});

	// Flips one bit, which is sure to change the byte. The offset reported counts from the start
	// of the regions, not of the device, and a count of 5000 covers 0..4999, stopping just before
	// it.
	tmem[0x4000 + 5000] ^= 1;
	run_table({
		{{"memcmp", "-s", "/dev/tmem", "-d", "/dev/tmem", "0x1000", "0x4000", "0x1800"}, 1,
		 "files differ at offset 5000\n"},
		{{"memcmp", "-s", "/dev/tmem", "-d", "/dev/tmem", "0x1000", "0x4000", "5000"}, 0, "OK\n"},
	});
}

TEST_F(memcmd_test, memcmp_failures)
{
	// A five-byte prefix of "/f". Without a count the source sets the length: "/f" against "/g"
	// runs out of destination, while "/g" against "/f" compares five equal bytes and passes.
	write_string("/g", "hello");
	run_table({
		{{"memcmp", "0"}, 2, ""},
		{{"memcmp", "0", "0"}, 1, "source and count not given\n"},
		{{"memcmp", "-s", "/nofile", "0", "0"}, 1, "stat: No such file or directory\n"},
		{{"memcmp", "-s", "/f", "-d", "/g", "0", "0"}, 1, "regions differ in size\n"},
		{{"memcmp", "-s", "/g", "-d", "/f", "0", "0", "100"}, 1, "regions differ in size\n"},
		{{"memcmp", "-s", "/g", "-d", "/f", "0", "0"}, 0, "OK\n"},
		{{"memcmp", "-s", "/dev/null", "-d", "/dev/tmem", "0", "0", "4"}, 1,
		 "read: Function not implemented\n"},
		{{"memcmp", "-s", "/dev/tmem", "-d", "/nofile", "0", "0", "4"}, 1,
		 "open: No such file or directory\n"},
	});
}

TEST_F(memcmd_test, memcpy_copies_in_each_width)
{
	for (const char *width : {"", "-b", "-w", "-l"}) {
		// Clears the previous width's copy, so each pass has to produce its own, and leaves a zero
		// behind the region for the last check.
		memset(tmem + 0x3000, 0, 0x2000);
		std::vector<std::string> args = {"memcpy"};
		if (*width)
			args.push_back(width);
		// 0x1804 is a multiple of four, so no width leaves a remainder.
		for (const char *a : {"-s", "/dev/tmem", "-d", "/dev/tmem", "0x100", "0x3000", "0x1804"})
			args.push_back(a);
		EXPECT_EQ(run(args), 0) << width;
		EXPECT_EQ(test::captured(), "") << width;
		EXPECT_EQ(memcmp(tmem + 0x3000, tmem + 0x100, 0x1804), 0) << width;
		EXPECT_EQ(tmem[0x3000 + 0x1804], 0) << width;
	}
}

TEST_F(memcmd_test, memcpy_between_files)
{
	EXPECT_EQ(run({"memcpy", "-s", "/dev/tmem", "-d", "/new", "0x20", "0", "32"}), 0);
	EXPECT_EQ(read_string("/new"), letters) << "the destination file is created";

	memset(tmem + 0x4000, 0, 32);
	EXPECT_EQ(run({"memcpy", "-s", "/f", "-d", "/dev/tmem", "0", "0x4000"}), 0);
	// 14 bytes come from the file and the fifteenth is the zero from memset, showing that the copy
	// stopped there. The explicit length keeps that zero in the string.
	EXPECT_EQ(std::string(reinterpret_cast<char *>(tmem + 0x4000), 15),
		  std::string("hello, memory!\0", 15))
		<< "without a count the whole source is copied";

	EXPECT_EQ(run({"memcpy", "-s", "/f", "-d", "/f", "7", "0", "6"}), 0);
	EXPECT_EQ(read_string("/f"), "memory memory!") << "the rest of the file stays";
}

TEST_F(memcmd_test, memcpy_failures)
{
	run_table({
		{{"memcpy", "0"}, 2, ""},
		{{"memcpy", "0", "0"}, 1, "source and count not given\n"},
		{{"memcpy", "-s", "/nofile", "0", "0"}, 1, "stat: No such file or directory\n"},
		{{"memcpy", "-s", "/f", "-d", "/dev/tmem", "0", "0x100", "100"}, 1, "ran out of data\n"},
		// A source shorter than the start leaves a negative count.
		{{"memcpy", "-s", "/dev/zero", "-d", "/dev/tmem", "4", "0x100"}, 1, "ran out of data\n"},
		// Failed reads and writes are failures of the copy.
		{{"memcpy", "-s", "/dev/null", "-d", "/dev/tmem", "0", "0", "4"}, 1,
		 "read: Function not implemented\n"},
		{{"memcpy", "-s", "/dev/tmem", "-d", "/dev/zero", "0", "0", "4"}, 1,
		 "write: Function not implemented\n"},
		{{"memcpy", "-s", "/dev/tmem", "-d", "/dev/defaultenv", "0", "0", "4"}, 1,
		 "write: Operation not permitted\n"},
		{{"memcpy", "-s", "/dev/tmem", "-d", "/dev/tmem", "0", "0xfff0", "0x20"}, 1,
		 "write: No space left on device\n"},
	});
}

// Six bytes hold one whole word: four are copied, the other two are left alone, and the command
// still succeeds. Both a device and a file are tried as the source.
TEST_F(memcmd_test, memcpy_in_words_leaves_what_is_not_a_whole_word)
{
	memset(tmem + 0x100, 0, 16);
	EXPECT_EQ(run({"memcpy", "-l", "-s", "/dev/tmem", "-d", "/dev/tmem", "0x20", "0x100", "6"}), 0);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(tmem + 0x100), 6), std::string("ABCD\0\0", 6));

	memset(tmem + 0x100, 0, 16);
	EXPECT_EQ(run({"memcpy", "-l", "-s", "/f", "-d", "/dev/tmem", "0", "0x100", "6"}), 0);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(tmem + 0x100), 6), std::string("hell\0\0", 6));
}

TEST_F(memcmd_test, memcpy_stops_at_ctrl_c_and_fails)
{
	memset(tmem + 0x8000, 0, 0x3000);
	// Queued beforehand, the key is noticed after the first chunk of 0x1000 bytes, so 0x9000 keeps
	// the zero set above.
	test::type_keys("\x03");
	EXPECT_EQ(run({"memcpy", "-s", "/dev/tmem", "-d", "/dev/tmem", "0", "0x8000", "0x3000"}), 1);
	EXPECT_EQ(memcmp(tmem + 0x8000, tmem, 0x1000), 0) << "the first chunk is copied";
	EXPECT_EQ(tmem[0x9000], 0) << "nothing after it";
}

TEST_F(memcmd_test, memset_fills_in_each_width)
{
	struct {
		std::vector<std::string> args;
		// The bytes expected to change: n from at. For -w with a count of 7, n is 6, as only whole
		// halfwords are written. Each row needs at above 0, because the byte before it is checked
		// too.
		size_t at, n;
		unsigned char c;
	} const cases[] = {
		{{"memset", "-d", "/dev/tmem", "0x10", "0xab", "5"}, 0x10, 5, 0xab},
		{{"memset", "-b", "-d", "/dev/tmem", "0x10", "0xcd", "5000"}, 0x10, 5000, 0xcd},
		{{"memset", "-w", "-d", "/dev/tmem", "0x10", "1", "6"}, 0x10, 6, 1},
		{{"memset", "-w", "-d", "/dev/tmem", "0x10", "1", "7"}, 0x10, 6, 1},
		{{"memset", "-l", "-d", "/dev/tmem", "16", "2", "8K"}, 0x10, 8192, 2},
	};
	for (const auto &c : cases) {
		memset(tmem, 0xee, test::tmem_size);
		std::string what = testing::PrintToString(c.args);
		EXPECT_EQ(run(c.args), 0) << what;
		// The value fills every byte, whatever the width: -w with 1 gives 01 01, not the halfword
		// 0x0001.
		EXPECT_EQ(std::count(tmem + c.at, tmem + c.at + c.n, c.c), static_cast<long>(c.n)) << what;
		EXPECT_EQ(tmem[c.at - 1], 0xee) << what;
		EXPECT_EQ(tmem[c.at + c.n], 0xee) << what;
	}

	EXPECT_EQ(run({"memset", "-d", "/f", "2", "0x2e", "3"}), 0);
	EXPECT_EQ(read_string("/f"), "he..., memory!");

	// The value is one byte: a wider one is refused before anything is
	// written (0x1cd used to fill with 0xcd).
	memset(tmem, 0xee, test::tmem_size);
	test::capture_start();
	EXPECT_EQ(run({"memset", "-b", "-d", "/dev/tmem", "0x10", "0x1cd", "5000"}), 1);
	EXPECT_EQ(test::captured(), "0x1cd: number too large\n");
	EXPECT_EQ(std::count(tmem, tmem + 0x10 + 5000 + 1, 0xee), 0x10 + 5000 + 1) << "nothing written";
}

TEST_F(memcmd_test, memset_failures)
{
	// Address, value and count are all required, so two arguments give 2. The 0xfff0 row asks for
	// 0x20 bytes where 0x10 remain.
	run_table({
		{{"memset", "0", "1"}, 2, ""},
		{{"memset", "-s", "x", "0", "1", "2"}, 1, nullptr},
		{{"memset", "-d", "/nofile", "0", "1", "2"}, 1, "open: No such file or directory\n"},
		{{"memset", "-d", "/dev/tmem", "0xfff0", "0", "0x20"}, 1, "write: No space left on device\n"},
		{{"memset", "-d", "/dev/defaultenv", "0", "0", "1"}, 1, "write: Operation not permitted\n"},
	});
}

} // namespace
