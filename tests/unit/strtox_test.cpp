// Numbers with size suffixes.
#include <gtest/gtest.h>

#include <string>

#include "errno.h"
#include "stdio.h"
#include "string.h"
#include "console_capture.h"

namespace {

TEST(strtoull_suffix, table)
{
	struct {
		const char *text;
		unsigned long long value;
		size_t used;
	} const cases[] = {
		{"2K", 2048, 2},
		{"2k", 2048, 2},
		{"1MiB", 1048576, 4},
		{"4G", 4294967296ULL, 2},
		{"1GiB", 1ULL << 30, 4},
		{"3m", 3, 1},		// lower-case m and g are no suffixes
		{"3g", 3, 1},
		{"5iB", 5, 3},		// iB after the number alone
		{"1Ki", 1024, 2},	// i without B stays
		{"1KB", 1024, 2},
		{"0x10K", 16384, 5},
		{"010K", 8192, 4},
		{"7", 7, 1},
		{"12 K", 12, 2},
		{"", 0, 0},
	};
	for (const auto &c : cases) {
		char *end = nullptr;
		EXPECT_EQ(vexmoor::strtoull_suffix(c.text, &end, 0), c.value) << c.text;
		EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
	}
	EXPECT_EQ(vexmoor::strtoull_suffix("10", nullptr, 16), 16u) << "base and no end pointer";
}

TEST(strtoul_suffix, keeps_the_lower_32_bits)
{
	char *end;
	EXPECT_EQ(vexmoor::strtoul_suffix("4G", &end, 0), 0u);
	EXPECT_EQ(*end, '\0');
	EXPECT_EQ(vexmoor::strtoul_suffix("5G", nullptr, 0), 1ul << 30);
	EXPECT_EQ(vexmoor::strtoul_suffix("3G", nullptr, 0), 3ul << 30);
	EXPECT_EQ(vexmoor::strtoul_suffix("64k", nullptr, 10), 65536u);
}

// Each suffix at the edge of 2^64: the largest number that fits, exactly
// 2^64 - 1, and one above. Too large is -ERANGE with the end pointer where
// it would be for a number that fits.
struct edge_case {
	const char *text;
	int ret;
	unsigned long long value; // looked at when ret is 0
	size_t used;
};

constexpr unsigned long long max64 = ~0ull;

const edge_case edge_cases[] = {
	{"18446744073709551615", 0, max64, 20},
	{"0xffffffffffffffff", 0, max64, 18},
	{"01777777777777777777777", 0, max64, 23},
	{"18446744073709551616", -ERANGE, 0, 20},
	{"0x10000000000000000", -ERANGE, 0, 19},
	{"02000000000000000000000", -ERANGE, 0, 23},
	{"99999999999999999999999999", -ERANGE, 0, 26},
	// 2^64 + 1: wraps to 1 without the check.
	{"18446744073709551617", -ERANGE, 0, 20},
	{"18014398509481983K", 0, max64 - 1023, 18},
	{"0x3fffffffffffffk", 0, max64 - 1023, 17},
	{"18014398509481984K", -ERANGE, 0, 18},
	{"18014398509481984KiB", -ERANGE, 0, 20},
	{"17592186044415M", 0, max64 - 0xfffff, 15},
	{"17592186044416M", -ERANGE, 0, 15},
	{"17592186044416MiB", -ERANGE, 0, 17},
	{"17179869183G", 0, max64 - 0x3fffffff, 12},
	{"0x3ffffffffG", 0, max64 - 0x3fffffff, 12},
	{"17179869184G", -ERANGE, 0, 12},
	{"17179869184GiB", -ERANGE, 0, 14},
	// A product that wraps to 0 and one that wraps to a small number.
	{"0x400000000G", -ERANGE, 0, 12},
	{"0x400000001G", -ERANGE, 0, 12},
	{"0xffffffffffffffffK", -ERANGE, 0, 19},
	{"18446744073709551616K", -ERANGE, 0, 21},
	{"0G", 0, 0, 2},
	{"0x0000000000000000000000001G", 0, 1ull << 30, 28},
};

TEST(strtoull_suffix_checked, edges_of_64_bits)
{
	for (const edge_case &c : edge_cases) {
		char *end = nullptr;
		vexmoor::u64 v = 12345;
		EXPECT_EQ(vexmoor::strtoull_suffix_checked(c.text, &end, 0, &v), c.ret) << c.text;
		if (!c.ret) {
			EXPECT_EQ(v, c.value) << c.text;
		}
		EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
		// The unchecked form takes the same characters.
		char *plain_end = nullptr;
		(void)vexmoor::strtoull_suffix(c.text, &plain_end, 0);
		EXPECT_EQ(plain_end, end) << c.text;
	}
}

TEST(simple_strtoull_checked, edges_of_64_bits)
{
	struct {
		const char *text;
		unsigned base;
		int ret;
		unsigned long long value;
	} const cases[] = {
		{"18446744073709551615", 10, 0, max64},
		{"18446744073709551616", 10, -ERANGE, 0},
		{"ffffffffffffffff", 16, 0, max64},
		{"10000000000000000", 16, -ERANGE, 0},
		{"1111111111111111111111111111111111111111111111111111111111111111", 2, 0, max64},
		{"10000000000000000000000000000000000000000000000000000000000000000", 2, -ERANGE, 0},
		{"0", 0, 0, 0},
	};
	for (const auto &c : cases) {
		vexmoor::u64 v = 7;
		char *end = nullptr;
		EXPECT_EQ(vexmoor::simple_strtoull_checked(c.text, &end, c.base, &v), c.ret) << c.text;
		if (!c.ret) {
			EXPECT_EQ(v, c.value) << c.text;
		}
		EXPECT_EQ(*end, '\0') << c.text;
	}
}

TEST(parse_suffix_number, names_the_number_that_does_not_fit)
{
	struct {
		const char *text;
		int ret;
		const char *out;
	} const cases[] = {
		{"17179869184G(huge)", -ERANGE, "17179869184G: number too large\n"},
		{"18446744073709551616,x", -ERANGE, "18446744073709551616: number too large\n"},
		{"17179869183G(fits)", 0, ""},
	};
	for (const auto &c : cases) {
		test::capture_start();
		vexmoor::u64 v;
		char *end;
		EXPECT_EQ(vexmoor::parse_suffix_number(c.text, &end, &v), c.ret) << c.text;
		EXPECT_EQ(test::captured(), c.out) << c.text;
	}
}

// Without a suffix, in the base given: the largest number that fits the
// caller's bound, the first past it, and one past 64 bits, each refused
// with the number named as it was written, after the caller's name if any.
TEST(parse_number, refuses_past_the_bound_and_past_64_bits)
{
	struct {
		const char *text;
		unsigned base;
		unsigned long long max;
		const char *who;
		int ret;
		unsigned long long value;
		size_t used;
		const char *out;
	} const cases[] = {
		{"0xff", 0, 0xff, nullptr, 0, 0xff, 4, ""},
		{"0x100", 0, 0xff, nullptr, -ERANGE, 0, 5, "0x100: number too large\n"},
		{"0x1ff", 0, 0xff, nullptr, -ERANGE, 0, 5, "0x1ff: number too large\n"},
		{"0377", 0, 0xff, nullptr, 0, 0xff, 4, ""},
		{"0400", 0, 0xff, nullptr, -ERANGE, 0, 4, "0400: number too large\n"},
		{"ffffffff", 16, 0xffffffff, nullptr, 0, 0xffffffff, 8, ""},
		{"100000000", 16, 0xffffffff, nullptr, -ERANGE, 0, 9, "100000000: number too large\n"},
		{"0x140000000", 16, 0xffffffff, nullptr, -ERANGE, 0, 11, "0x140000000: number too large\n"},
		{"10000000000000001", 16, 0xffffffff, nullptr, -ERANGE, 0, 17,
		 "10000000000000001: number too large\n"},
		{"18446744073709551615", 0, max64, nullptr, 0, max64, 20, ""},
		{"18446744073709551617 x", 0, max64, nullptr, -ERANGE, 0, 20,
		 "18446744073709551617: number too large\n"},
		{"2147483647", 0, 2147483646, "sh: exit", -ERANGE, 0, 10,
		 "sh: exit: 2147483647: number too large\n"},
		// What is no number reads as 0, as simple_strtoull reads it.
		{"abc", 0, 0, nullptr, 0, 0, 0, ""},
		{"12x", 0, 12, nullptr, 0, 12, 2, ""},
	};
	for (const auto &c : cases) {
		test::capture_start();
		vexmoor::u64 v = 7;
		char *end = nullptr;
		EXPECT_EQ(vexmoor::parse_number(c.text, &end, c.base, &v, c.max, c.who), c.ret) << c.text;
		if (!c.ret) {
			EXPECT_EQ(v, c.value) << c.text;
		}
		EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
		EXPECT_EQ(test::captured(), c.out) << c.text;
	}
}

// A number longer than one formatted print holds (found by the strtox fuzz
// target): the message names it whole and ends its line, and so does a long
// caller's name. It lost its end, line end included, before.
TEST(parse_number, names_a_number_of_any_length_whole)
{
	const std::string digits(2000, '9');
	const std::string who(1500, 'w');
	const std::string text = digits + " rest";
	vexmoor::u64 v;
	char *end = nullptr;
	test::capture_start();
	EXPECT_EQ(vexmoor::parse_number(text.c_str(), &end, 0, &v), -ERANGE);
	EXPECT_EQ(end, text.c_str() + digits.size());
	EXPECT_EQ(test::captured(), digits + ": number too large\n");
	test::capture_start();
	EXPECT_EQ(vexmoor::parse_number(text.c_str(), nullptr, 16, &v, ~0ull, who.c_str()), -ERANGE);
	EXPECT_EQ(test::captured(), who + ": " + digits + ": number too large\n");
	test::capture_start();
	vexmoor::u32 w;
	EXPECT_EQ(vexmoor::parse_number_32(("-" + text).c_str(), nullptr, &w), -ERANGE);
	EXPECT_EQ(test::captured(), "-" + digits + ": number too large\n");
}

// An address on the board is 32-bit in both builds.
TEST(parse_address, is_32_bit)
{
	unsigned long a = 1;
	test::capture_start();
	EXPECT_EQ(vexmoor::parse_address("0xffffffff", 0, &a), 0);
	EXPECT_EQ(a, 0xffffffffu);
	EXPECT_EQ(vexmoor::parse_address("40800000", 16, &a), 0);
	EXPECT_EQ(a, 0x40800000u);
	EXPECT_EQ(test::captured(), "");
	a = 1;
	EXPECT_EQ(vexmoor::parse_address("0x100000000", 0, &a), -ERANGE);
	EXPECT_EQ(vexmoor::parse_address("140000000", 16, &a), -ERANGE);
	EXPECT_EQ(a, 1u) << "left alone when refused";
	EXPECT_EQ(test::captured(),
		  "0x100000000: number too large\n140000000: number too large\n");
}

// Signed or unsigned 32-bit, as simple_strtol reads it: from -2^31 to
// 2^32 - 1, a negative number in two's complement.
TEST(parse_number_32, from_minus_2_to_the_31_to_2_to_the_32)
{
	struct {
		const char *text;
		int ret;
		vexmoor::u32 value;
		const char *out;
	} const cases[] = {
		{"4294967295", 0, 0xffffffff, ""},
		{"4294967296", -ERANGE, 0, "4294967296: number too large\n"},
		{"0xffffffff", 0, 0xffffffff, ""},
		{"0x100000000", -ERANGE, 0, "0x100000000: number too large\n"},
		{"-1", 0, 0xffffffff, ""},
		{"-2147483648", 0, 0x80000000, ""},
		{"-2147483649", -ERANGE, 0, "-2147483649: number too large\n"},
		{"-0x80000001", -ERANGE, 0, "-0x80000001: number too large\n"},
		{"18446744073709551617", -ERANGE, 0, "18446744073709551617: number too large\n"},
		{"-18446744073709551617", -ERANGE, 0, "-18446744073709551617: number too large\n"},
		{"-", 0, 0, ""},
		{"017", 0, 15, ""},
	};
	for (const auto &c : cases) {
		test::capture_start();
		vexmoor::u32 v = 7;
		EXPECT_EQ(vexmoor::parse_number_32(c.text, nullptr, &v), c.ret) << c.text;
		if (!c.ret) {
			EXPECT_EQ(v, c.value) << c.text;
		}
		EXPECT_EQ(test::captured(), c.out) << c.text;
	}
}

} // namespace
