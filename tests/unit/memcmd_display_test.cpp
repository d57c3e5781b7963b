// The hexdump and the region syntax of the memory commands, as tables: item
// sizes, byte swapping, the text column on short lines, unprintable bytes,
// offsets past 32 bits, Ctrl-C; region forms, suffixes and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console_capture.h"
#include "errno.h"
#include "memcmds.h"

namespace {

// Pads up to the text column, which starts 51 characters after the colon and blank behind the
// offset. A full line of bytes takes 16 * 3 - 1 = 47 of them and leaves 4, four words take 35 and
// leave 16, and two single bytes take 5 and leave 46.
std::string blanks(size_t n)
{
	return std::string(n, ' ');
}

const std::string digits = "0123456789abcdef";

// One call of memory_display and the exact text it must print.
struct display_case {
	const char *what;
	// A std::string and not a C string, because some rows hold zero bytes; those rows give the
	// length explicitly.
	std::string bytes;
	// The label printed for the first byte. It is not an index into bytes: the data are read from
	// their start whatever its value.
	long long offs;
	int size;
	int swab;
	std::string out;
};

// The item values are those of a little-endian host: the bytes 30 31 32 33 print as the word
// 33323130, and as 30313233 with the swap flag. The text column follows memory order in both
// cases.
const std::vector<display_case> display_cases = {
	{"a full line of bytes: text after four blanks", digits, 0x40000000, 1, 0,
	 "40000000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66" + blanks(4) + digits + "\n"},
	{"a full line of words, little-endian", digits, 0x40000000, 4, 0,
	 "40000000: 33323130 37363534 62613938 66656463" + blanks(16) + digits + "\n"},
	{"a full line of halfwords", digits, 0, 2, 0,
	 "00000000: 3130 3332 3534 3736 3938 6261 6463 6665" + blanks(12) + digits + "\n"},
	{"words swapped for printing, text in memory order", digits, 0, 4, 1,
	 "00000000: 30313233 34353637 38396162 63646566" + blanks(16) + digits + "\n"},
	{"halfwords swapped", "0123", 0, 2, 1, "00000000: 3031 3233" + blanks(42) + "0123\n"},
	{"bytes ignore the swap flag", "01", 0, 1, 1, "00000000: 30 31" + blanks(46) + "01\n"},
	{"a short line keeps the text column", "abcd", 0x40000000, 1, 0,
	 "40000000: 61 62 63 64" + blanks(40) + "abcd\n"},
	{"a short line of words", std::string("\x78\x56\x34\x12", 4), 0x41000000, 4, 0,
	 "41000000: 12345678" + blanks(43) + "xV4.\n"},
	{"unprintable bytes as dots, 0x20 and 0x7e as they are",
	 std::string("\x00\x1f\x20\x7e\x7f\x80\xff", 7), 0, 1, 0,
	 "00000000: 00 1f 20 7e 7f 80 ff" + blanks(31) + ".. ~...\n"},
	{"a second line carries on the offset", digits + "xy", 0xfff0, 1, 0,
	 "0000fff0: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66" + blanks(4) + digits + "\n" +
		 "00010000: 78 79" + blanks(46) + "xy\n"},
	{"offsets beyond 32 bits", "ab", 0x123456789ll, 1, 0, "123456789: 61 62" + blanks(46) + "ab\n"},
	{"a piece shorter than an item is not shown", "abcdef", 0, 4, 0,
	 "00000000: 64636261" + blanks(43) + "abcd\n"},
	{"nothing to show", "", 0, 4, 0, ""},
};

TEST(memory_display, lines_as_in_the_table)
{
	for (const display_case &c : display_cases) {
		// A Ctrl-C left over from another test would cut the output short.
		test::clear_keys();
		test::capture_start();
		// The result is 0 for every row, also for the one without data, which prints nothing.
		EXPECT_EQ(vexmoor::memory_display(c.bytes.data(), c.offs, c.bytes.size(), c.size, c.swab), 0)
			<< c.what;
		EXPECT_EQ(test::captured(), c.out) << c.what;
	}
}

TEST(memory_display, ctrl_c_stops_after_the_line_and_reports_eintr)
{
	// Four lines of 16 bytes, of which only the first may appear.
	std::string bytes(64, 'z');
	test::use_test_clock();
	test::clear_keys();
	test::capture_start();
	// The key is waiting before the call starts. One line is printed all the same, so the check
	// for it comes after a line and not before.
	test::type_keys("\x03");
	EXPECT_EQ(vexmoor::memory_display(bytes.data(), 0, bytes.size(), 4, 0), -EINTR);
	EXPECT_EQ(test::captured(), "00000000: 7a7a7a7a 7a7a7a7a 7a7a7a7a 7a7a7a7a" + blanks(16) +
					    std::string(16, 'z') + "\n");
	// Leaves no key behind for the tests that follow.
	test::clear_keys();
}

TEST(memory_display, other_keys_do_not_stop_it)
{
	// Two lines of 16 bytes, so there is a second line that a wrongly handled key would suppress.
	std::string bytes(32, 'q');
	test::use_test_clock();
	test::clear_keys();
	test::capture_start();
	test::type_keys("a");
	EXPECT_EQ(vexmoor::memory_display(bytes.data(), 0, bytes.size(), 1, 0), 0);
	std::string out = test::captured();
	EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
	test::clear_keys();
}

// The size reported when the text names a start alone, with neither a length nor an end.
constexpr long long up_to_the_end = -1;

// start and size count only when ret is 0. Some refusals print a message and others print nothing,
// and out tells which.
struct area_case {
	const char *text;
	int ret;
	long long start;
	long long size;
	const char *out;
};

// After "-" comes the last byte, which belongs to the region, so 0x40000000-0x40000003 has size 4;
// after "+" comes the size itself. A leading 0 means octal, so 010 is 8. The last byte may be 2^63
// - 1 at most: 0x7ffffffffffffff0+16 just reaches it and +17 is refused. The size has the same
// limit, which is why 0-0x7fffffffffffffff, with 2^63 bytes, is too large.
const std::vector<area_case> area_cases = {
	{"0x40000000", 0, 0x40000000, up_to_the_end, ""},
	{"0x40000000+0x20", 0, 0x40000000, 0x20, ""},
	{"0x40000000-0x40000003", 0, 0x40000000, 4, ""},
	{"0-0", 0, 0, 1, ""},
	{"0x40000000-0x3fffffff", -1, 0, 0, "end < start\n"},
	{"0x10k", 0, 0x4000, up_to_the_end, ""},
	{"0x10K+1k", 0, 0x4000, 1024, ""},
	{"1M", 0, 1048576, up_to_the_end, ""},
	{"1MiB", 0, 1048576, up_to_the_end, ""},
	{"0+1MiB", 0, 0, 1048576, ""},
	{"1G-0x40000fff", 0, 0x40000000, 0x1000, ""},
	{"0x100000000+16", 0, 0x100000000ll, 16, ""},
	{"010", 0, 8, up_to_the_end, ""},
	{"12", 0, 12, up_to_the_end, ""},
	{"1m", -1, 0, 0, ""},
	{"0x40000000*4", -1, 0, 0, ""},
	{"0x40000000+0x20x", -1, 0, 0, ""},
	{"0x40000000-0x50000000z", -1, 0, 0, ""},
	{"+0x20", -1, 0, 0, ""},
	{"-4", -1, 0, 0, ""},
	{"x10", -1, 0, 0, ""},
	{"", -1, 0, 0, ""},
	// Numbers and sums past 64 bits are refused, not wrapped round to a
	// small region; positions stay below 2^63.
	{"0x7fffffffffffffff", 0, 0x7fffffffffffffffll, up_to_the_end, ""},
	{"0x7ffffffffffffff0+16", 0, 0x7ffffffffffffff0ll, 16, ""},
	{"0x7ffffffffffffff0+17", -1, 0, 0, "region too large\n"},
	{"0x7ffffffffffffff0-0x7fffffffffffffff", 0, 0x7ffffffffffffff0ll, 16, ""},
	{"0x8000000000000000", -1, 0, 0, "0x8000000000000000: number too large\n"},
	{"0x8000000000000000+1", -1, 0, 0, "0x8000000000000000: number too large\n"},
	{"0-0xffffffffffffffff", -1, 0, 0, "0xffffffffffffffff: number too large\n"},
	{"0+0xffffffffffffffff", -1, 0, 0, "0xffffffffffffffff: number too large\n"},
	{"0x7fffffffffffffff-0x7fffffffffffffff", 0, 0x7fffffffffffffffll, 1, ""},
	{"0-0x7ffffffffffffffe", 0, 0, 0x7fffffffffffffffll, ""},
	{"0-0x7fffffffffffffff", -1, 0, 0, "region too large\n"},
	{"0x10000000000000000", -1, 0, 0, "0x10000000000000000: number too large\n"},
	{"8589934592G", -1, 0, 0, "8589934592G: number too large\n"},
	{"8589934591G", 0, 8589934591ll << 30, up_to_the_end, ""},
	{"0+17179869184G", -1, 0, 0, "17179869184G: number too large\n"},
	{"0-18446744073709551616", -1, 0, 0, "18446744073709551616: number too large\n"},
	{"8191G+0x40000000", 0, 8191ll << 30, 0x40000000, ""},
	{"0+0x7fffffffffffffff", 0, 0, 0x7fffffffffffffffll, ""},
	{"1+0x7fffffffffffffff", 0, 1, 0x7fffffffffffffffll, ""},
	{"2+0x7fffffffffffffff", -1, 0, 0, "region too large\n"},
};

TEST(parse_area_spec, regions_as_in_the_table)
{
	for (const area_case &c : area_cases) {
		test::capture_start();
		// No row expects -7, so a result that was never stored fails the comparison.
		loff_t start = -7, size = -7;
		int ret = vexmoor::parse_area_spec(c.text, &start, &size);
		EXPECT_EQ(ret, c.ret) << c.text;
		// For a refused text the two values are left unchecked. When the return value itself is
		// wrong, the check above has already reported it.
		if (!c.ret && !ret) {
			EXPECT_EQ(start, c.start) << c.text;
			EXPECT_EQ(size, c.size) << c.text;
		}
		// Checked for each row, so accepted texts and the silent refusals must print nothing.
		EXPECT_EQ(test::captured(), c.out) << c.text;
	}
}

} // namespace
