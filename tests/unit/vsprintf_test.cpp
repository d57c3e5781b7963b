// The formatted output engine: a table of formats and the texts they must
// give, truncation and the return value, and a comparison with the host's
// snprintf on random values where the two engines agree by design.
#include <gtest/gtest.h>

#include <limits>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "malloc.h"
#include "stdio.h"

namespace {

// Formats with vexmoor::vsnprintf into a roomy buffer; the result also
// checks that the returned length is the length written.
std::string vformat(const char *fmt, va_list ap)
{
	// Every text formatted through this helper must stay below 512 bytes; a longer one would be
	// cut and fail the length check.
	char buf[512];
	int n = vexmoor::vsnprintf(buf, sizeof(buf), fmt, ap);
	EXPECT_EQ(n, static_cast<int>(std::char_traits<char>::length(buf))) << fmt;
	return std::string(buf);
}

// The attribute makes the compiler check each call's arguments against its format, so a mistyped
// row is reported at build time.
__attribute__((format(printf, 1, 2))) std::string f(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string s = vformat(fmt, ap);
	va_end(ap);
	return s;
}

// For formats the host's format checker rightly calls odd.
std::string odd(const char *fmt, ...)
{
	// Same steps as f(), but without the format attribute, so the compiler accepts the unusual
	// formats.
	va_list ap;
	va_start(ap, fmt);
	std::string s = vformat(fmt, ap);
	va_end(ap);
	return s;
}

// got is already formatted when the table is built; the loop only compares texts.
struct format_case {
	const char *what;
	std::string got;
	const char *expected;
};

TEST(vsnprintf, conversions_flags_and_qualifiers)
{
	// A made-up address that is only printed as a number and must not be dereferenced.
	void *p1234 = reinterpret_cast<void *>(0x1234);
	// Starts at -1 so that a %n that stores nothing is noticed.
	int counted = -1;
	std::string with_n = f("ab%ncd", &counted);

	// Several rows fix results that differ from standard C: "%08.5d" of 42 keeps its zero padding
	// and gives 00000042, where C gives blanks and 00042. In "%hhd" the first h is taken as the
	// qualifier and the second is an unknown conversion, so "%h" is printed and the d follows as
	// text. "%p" without a width fills up to 8 digits, and "%pS" counts its 0x within those 8.
	const format_case cases[] = {
		// integers, width, sign flags
		{"%d", f("%d", 42), "42"},
		{"%i", f("%i", -7), "-7"},
		{"%5d", f("%5d", -42), "  -42"},
		{"%-5d|", f("%-5d|", -42), "-42  |"},
		{"%05d", f("%05d", -42), "-0042"},
		{"%+d", f("%+d", 5), "+5"},
		{"% d", f("% d", 5), " 5"},
		{"%+ d", odd("%+ d", 5), "+5"},
		{"%+05d", f("%+05d", 5), "+0005"},
		{"%-+5d|", f("%-+5d|", 5), "+5   |"},
		{"%-05d| LEFT cancels ZEROPAD", odd("%-05d|", 5), "5    |"},
		{"%d INT_MIN", f("%d", INT_MIN), "-2147483648"},
		{"%u of -1", f("%u", -1), "4294967295"},
		{"%+u ignores the sign flag", odd("%+u", 3u), "3"},
		// precision of numbers
		{"%.5d", f("%.5d", -42), "-00042"},
		{"%8.5d", f("%8.5d", 42), "   00042"},
		{"%-8.3d|", f("%-8.3d|", 42), "042     |"},
		{"%08.5d keeps the zero padding", odd("%08.5d", 42), "00000042"},
		{"%.0d of 0 still prints a digit", f("%.0d", 0), "0"},
		{"%.d", odd("%.d", 7), "7"},
		{"%.2d fewer than the digits", f("%.2d", 12345), "12345"},
		// * for width and precision
		{"%*d", f("%*d", 5, 1), "    1"},
		{"%*d negative width", f("%*d|", -3, 1), "1  |"},
		{"%.*d", f("%.*d", 3, 1), "001"},
		{"%.*d negative precision gives 0", f("%.*d", -1, 7), "7"},
		{"%.*s negative precision gives 0", f("%.*s", -1, "abc"), ""},
		{"%*.*d", f("%*.*d", 6, 4, -3), " -0003"},
		// other bases and the # prefix
		{"%x of 0", f("%x", 0u), "0"},
		{"%#x", f("%#x", 255u), "0xff"},
		{"%#X", f("%#X", 255u), "0XFF"},
		{"%#x of 0 has the prefix", f("%#x", 0u), "0x0"},
		{"%#o", f("%#o", 8u), "010"},
		{"%#08x", f("%#08x", 255u), "0x0000ff"},
		{"%#-8x|", f("%#-8x|", 255u), "0xff    |"},
		{"%#8o", f("%#8o", 8u), "     010"},
		{"%#.4x", f("%#.4x", 0xabu), "0x00ab"},
		{"%o", f("%o", 8u), "10"},
		{"%X", f("%X", 0xdeadbeefu), "DEADBEEF"},
		// qualifiers
		{"%hd", f("%hd", static_cast<short>(-1)), "-1"},
		{"%hd of 65535", odd("%hd", 65535), "-1"},
		{"%hu of -1", odd("%hu", -1), "65535"},
		{"%hx truncates", odd("%hx", 0x12345), "2345"},
		{"%ld", f("%ld", -1L), "-1"},
		{"%lx", f("%lx", 0xabcdefUL), "abcdef"},
		{"%llu 2^40", f("%llu", 1ULL << 40), "1099511627776"},
		{"%lld min", f("%lld", LLONG_MIN), "-9223372036854775808"},
		{"%llx max", f("%llx", ULLONG_MAX), "ffffffffffffffff"},
		{"%llo max", f("%llo", ULLONG_MAX), "1777777777777777777777"},
		{"%lli", f("%lli", -1234567890123LL), "-1234567890123"},
		{"%Lu", odd("%Lu", 1ULL << 33), "8589934592"},
		{"%zu", f("%zu", static_cast<size_t>(123)), "123"},
		{"%Zx", odd("%Zx", static_cast<size_t>(0x1f)), "1f"},
		{"%td", f("%td", static_cast<ptrdiff_t>(-5)), "-5"},
		{"%lld then %d: 64-bit argument slots", f("%lld %d", 1LL << 32, 7), "4294967296 7"},
		{"%d then %lld", f("%d %lld", 7, -(1LL << 32)), "7 -4294967296"},
		// characters and strings
		{"%c", f("%c", 'A'), "A"},
		{"%3c", f("%3c", 'A'), "  A"},
		{"%-3c|", f("%-3c|", 'A'), "A  |"},
		{"%s", f("%s", "hello"), "hello"},
		{"%s null", odd("%s", static_cast<const char *>(nullptr)), "<NULL>"},
		{"%s low pointer", odd("%s", reinterpret_cast<const char *>(4095)), "<NULL>"},
		{"%.3s", f("%.3s", "abcdef"), "abc"},
		{"%.*s", f("%.*s", 2, "abc"), "ab"},
		{"%6s", f("%6s", "ab"), "    ab"},
		{"%-6s|", f("%-6s|", "ab"), "ab    |"},
		{"%*s negative width", f("%*s|", -4, "a"), "a   |"},
		{"%6.2s", f("%6.2s", "abc"), "    ab"},
		{"%.0s", f("%.0s", "abc"), ""},
		// pointers
		{"%p", f("%p", p1234), "00001234"},
		{"%pS", f("%pS", p1234), "0x001234"},
		{"%pS long", f("%pS", reinterpret_cast<void *>(0x43001234)), "0x43001234"},
		{"%12p", f("%12p", p1234), "        1234"},
		{"%-10p|", f("%-10p|", p1234), "1234      |"},
		{"%pF skips the letters", f("%pFoo!", p1234), "00001234!"},
		{"%p null", f("%p", static_cast<void *>(nullptr)), "00000000"},
		// %n, %% and unknown conversions
		{"%n", with_n, "abcd"},
		{"%%", f("%%"), "%"},
		{"%q", odd("%q"), "%q"},
		{"%5q drops width", odd("%5q"), "%q"},
		{"trailing %", odd("abc%"), "abc%"},
		{"trailing %l", odd("abc%l"), "abc%"},
		{"%hhd is h then an unknown h", odd("%hhd", 1), "%hd"},
		{"plain text", f("no conversions"), "no conversions"},
	};
	for (const format_case &c : cases)
		EXPECT_EQ(c.got, c.expected) << c.what;
	// Two characters, "ab", come before the %n.
	EXPECT_EQ(counted, 2);
}

TEST(vsnprintf, host_pointer_prints_all_digits)
{
	// The address below needs 47 bits and does not fit a 32-bit pointer.
	if (sizeof(void *) < 8)
		GTEST_SKIP() << "32-bit host";
	void *p = reinterpret_cast<void *>(static_cast<uintptr_t>(0x7ffd12345678ULL));
	// Eight digits are a minimum, not a limit: all 12 digits are printed.
	EXPECT_EQ(f("%p", p), "7ffd12345678");
	EXPECT_EQ(f("%pS", p), "0x7ffd12345678");
}

TEST(vsnprintf, truncation_and_return_value)
{
	char buf[16];

	// The fill is renewed before each case so that a byte the call should leave alone can be
	// recognised.
	memset(buf, 'X', sizeof(buf));
	// The return value is the length of the whole text, 5, while only 3 characters and the closing
	// zero are stored. A caller detects a cut by a result not below the size.
	EXPECT_EQ(vexmoor::snprintf(buf, 4, "%s", "hello"), 5);
	EXPECT_STREQ(buf, "hel");
	EXPECT_EQ(buf[4], 'X') << "wrote past the given size";

	memset(buf, 'X', sizeof(buf));
	EXPECT_EQ(vexmoor::snprintf(buf, 0, "abc"), 3);
	EXPECT_EQ(buf[0], 'X') << "size 0 must not write";

	// With size 0 the buffer may be null, which lets a caller measure a text before allocating:
	// "1234-abc" has 8 characters.
	EXPECT_EQ(vexmoor::snprintf(nullptr, 0, "%d-%s", 1234, "abc"), 8);

	memset(buf, 'X', sizeof(buf));
	// Size 1 has room for the closing zero only.
	EXPECT_EQ(vexmoor::snprintf(buf, 1, "abc"), 3);
	EXPECT_EQ(buf[0], '\0');
	EXPECT_EQ(buf[1], 'X');

	memset(buf, 'X', sizeof(buf));
	EXPECT_EQ(vexmoor::snprintf(buf, 6, "%5d", 42), 5) << "exact fit";
	EXPECT_STREQ(buf, "   42");

	memset(buf, 'X', sizeof(buf));
	// The 5 characters need 6 bytes with the zero, so the last digit is lost but still counted.
	EXPECT_EQ(vexmoor::snprintf(buf, 5, "%5d", 42), 5) << "one short";
	EXPECT_STREQ(buf, "   4");

	// A size that is negative as an int formats nothing.
	memset(buf, 'X', sizeof(buf));
	// As an int this size is -1. The call returns 0 and does not even store a closing zero.
	EXPECT_EQ(vexmoor::snprintf(buf, static_cast<size_t>(-1), "abc"), 0);
	EXPECT_EQ(buf[0], 'X');

	memset(buf, 'X', sizeof(buf));
	// sprintf is given no size, so the caller must provide the room: here 6 characters and the
	// zero in 16 bytes.
	EXPECT_EQ(vexmoor::sprintf(buf, "%s=%x", "v", 0xbeefu), 6);
	EXPECT_STREQ(buf, "v=beef");
}

TEST(vsnprintf, counts_output_beyond_the_buffer_for_n)
{
	char buf[4];
	int n = 0;
	EXPECT_EQ(vexmoor::snprintf(buf, sizeof(buf), "abcdef%n", &n), 6);
	// %n counts the characters the format has produced, not those stored: 6, although the buffer
	// holds only 3.
	EXPECT_EQ(n, 6);
}

TEST(asprintf, allocates_the_formatted_text)
{
	// This asprintf returns the text itself, unlike the GNU function of that name, and the caller
	// must release it with vexmoor::free.
	char *s = vexmoor::asprintf("%s-%d", "ab", 5);
	ASSERT_NE(s, nullptr);
	EXPECT_STREQ(s, "ab-5");
	vexmoor::free(s);

	// Longer than any fixed buffer of the engine's callers.
	std::string big(3000, 'z');
	s = vexmoor::asprintf("<%s>%d", big.c_str(), 9);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(std::string(s), "<" + big + ">9");
	vexmoor::free(s);
}

// --- comparison with the host's snprintf ----------------------------------

struct random_formats {
	// The fixed seed gives the same sequence on each run, so a failing format can be reproduced.
	std::mt19937_64 rng{20410};

	// Gives 0 to n - 1; n must not be 0.
	unsigned below(unsigned n) { return static_cast<unsigned>(rng() % n); }

	// Values with many digits, few digits, zero and the extremes.
	uint64_t value()
	{
		switch (below(6)) {
		case 0:
			return 0;
		case 1:
			return rng() & 0xff;
		case 2:
			// Small negative numbers: 5 becomes 0xfffffffffffffffb, which reads as -5 when signed.
			return static_cast<uint64_t>(-static_cast<int64_t>(rng() & 0xffff));
		case 3:
			// The smallest and the largest signed 64-bit number.
			return below(2) ? 0x8000000000000000ULL : 0x7fffffffffffffffULL;
		case 4:
			// The same kind of edge for 32 bits: the sign bit alone, or all bits set.
			return below(2) ? 0x80000000ULL : 0xffffffffULL;
		default:
			return rng();
		}
	}

	// Flags, width and precision; '#' and '0' are left out where our engine
	// differs from C on purpose: the prefix is printed for 0, the octal
	// prefix does not count as a digit, ZEROPAD survives a precision, and
	// zero with precision 0 still prints "0".
	std::string spec(char conv, uint64_t v, bool &precision_given)
	{
		std::string s = "%";
		// Characters and strings get only '-' and a width, and strings a precision as well; the
		// other flags are kept for numbers.
		bool is_number = conv != 'c' && conv != 's';
		if (below(3) == 0)
			s += '-';
		if (is_number && below(3) == 0)
			s += '+';
		if (is_number && below(3) == 0)
			s += ' ';
		// Reported back through the reference, as the choice of the flags '0' and '#' below
		// depends on it.
		precision_given = is_number || conv == 's' ? below(2) == 0 : false;
		int precision = static_cast<int>(below(22));
		bool zero = v == 0;
		if (is_number && !precision_given && below(3) == 0)
			s += '0';
		if ((conv == 'x' || conv == 'X') && !zero && below(3) == 0)
			s += '#';
		// Stricter than for hexadecimal: in C the octal prefix counts towards the precision, so
		// the two engines differ once one is given.
		if (conv == 'o' && !zero && !precision_given && below(3) == 0)
			s += '#';
		// A width drawn as 0 reads as the zero flag without a width, which pads nothing and so
		// changes no result.
		if (below(2))
			s += std::to_string(below(25));
		if (precision_given) {
			// C prints no digit for zero with precision 0, but this engine prints "0", so the
			// precision is raised to 1.
			if (zero && precision == 0)
				precision = 1;
			s += '.' + std::to_string(precision);
		}
		return s;
	}
};

// The lengths are those of the uncut texts, while the strings are compared as cut to the same size
// by both engines.
void compare(const std::string &fmt, int host_len, const char *host, char *ours_buf, int ours_len)
{
	EXPECT_EQ(ours_len, host_len) << fmt;
	EXPECT_STREQ(ours_buf, host) << fmt;
}

TEST(vsnprintf, agrees_with_host_snprintf_on_random_values)
{
	random_formats r;
	const char convs[] = {'d', 'i', 'u', 'o', 'x', 'X'};
	const char *quals[] = {"", "h", "l", "ll"};

	for (int round = 0; round < 20000; round++) {
		// sizeof gives the number of conversions only because each element is a char.
		char conv = convs[r.below(sizeof(convs))];
		const char *qual = quals[r.below(4)];
		uint64_t raw = r.value();

		// The value as the argument type sees it, so that the "is zero"
		// exclusions hold for the printed value.
		uint64_t v = raw;
		// The raw value 0x8000000000000000 has a zero low half, so a plain int prints it as 0 and
		// the rules for zero must apply. With "ll" the raw value is kept as it is.
		if (!*qual)
			v = static_cast<unsigned>(raw);
		else if (qual[0] == 'h')
			v = static_cast<unsigned short>(raw);
		else if (!strcmp(qual, "l"))
			v = static_cast<unsigned long>(raw);

		bool precision_given;
		// The closing '|' shows blanks that pad a left-aligned value on its right.
		std::string fmt = r.spec(conv, v, precision_given) + qual + conv + "|";
		// A quarter of the rounds use a size from 0 to 29, which cuts many texts; 128 holds the
		// longest text these formats can give.
		size_t size = r.below(4) == 0 ? r.below(30) : 128;

		char host[128], ours[128];
		// The fill lets the size 0 case below prove that nothing was written.
		memset(ours, 'X', sizeof(ours));
		int hn, on;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
		// The argument passed must have exactly the type the format reads, hence a branch for each
		// width.
		if (!*qual || qual[0] == 'h') {
			// h arguments travel as int as well.
			int a = static_cast<int>(v);
			// For size 0 the host still gets 1 byte. Its return value does not depend on the size,
			// and its text is not compared in that case.
			hn = std::snprintf(host, size ? size : 1, fmt.c_str(), a);
			on = vexmoor::snprintf(ours, size, fmt.c_str(), a);
		} else if (!strcmp(qual, "l")) {
			long a = static_cast<long>(v);
			hn = std::snprintf(host, size ? size : 1, fmt.c_str(), a);
			on = vexmoor::snprintf(ours, size, fmt.c_str(), a);
		} else {
			long long a = static_cast<long long>(v);
			hn = std::snprintf(host, size ? size : 1, fmt.c_str(), a);
			on = vexmoor::snprintf(ours, size, fmt.c_str(), a);
		}
#pragma GCC diagnostic pop
		// No text exists to compare here, only the length and the untouched buffer.
		if (size == 0) {
			EXPECT_EQ(on, hn) << fmt;
			EXPECT_EQ(ours[0], 'X') << fmt;
			continue;
		}
		compare(fmt, hn, host, ours, on);
	}
}

TEST(vsnprintf, agrees_with_host_snprintf_on_characters_and_strings)
{
	random_formats r;

	for (int round = 0; round < 5000; round++) {
		bool precision_given;
		char host[128], ours[128];
		int hn, on;
		// The small sizes run from 1 to 20: without size 0, both buffers always end in a zero and
		// can be compared as strings.
		size_t size = r.below(4) == 0 ? r.below(20) + 1 : 128;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
		if (r.below(2)) {
			// The value 1 is only a placeholder that keeps the rules for zero out of play.
			std::string fmt = r.spec('c', 1, precision_given) + "c|";
			// From 1 to 255: a zero character would end both texts early and hide what follows it.
			int ch = 1 + static_cast<int>(r.below(255));
			hn = std::snprintf(host, size, fmt.c_str(), ch);
			on = vexmoor::snprintf(ours, size, fmt.c_str(), ch);
			compare(fmt, hn, host, ours, on);
		} else {
			std::string fmt = r.spec('s', 1, precision_given) + "s|";
			std::string arg;
			// Builds 0 to 29 printable characters, from the blank (32) up to 126.
			for (unsigned i = r.below(30); i; i--)
				arg += static_cast<char>(' ' + r.below(95));
			hn = std::snprintf(host, size, fmt.c_str(), arg.c_str());
			on = vexmoor::snprintf(ours, size, fmt.c_str(), arg.c_str());
			compare(fmt, hn, host, ours, on);
		}
#pragma GCC diagnostic pop
	}
}

// --- number parsing --------------------------------------------------------

struct parse_case {
	const char *text;
	unsigned base;
	unsigned long long value;
	size_t used; // characters taken
};

TEST(simple_strtoul, table)
{
	// The values fit in 32 bits, so both functions must give the same result for a row. "0x"
	// without a digit after it is the number 0 followed by an unread x, so one character is taken.
	// In base 36, "1f" is 1 * 36 + 15 = 51, while the g of "1g" already ends the number.
	const parse_case cases[] = {
		{"0x1f", 10, 31, 4},		// 0x selects base 16 whatever the base
		{"017", 0, 15, 3},		// leading 0 selects octal
		{"019", 0, 1, 2},		// 9 is not octal
		{"0X1f", 16, 0, 1},		// only a lower-case x is a prefix
		{"0x", 16, 0, 1},		// x without a hex digit after it
		{"0xg", 0, 0, 1},
		{"0", 0, 0, 1},
		{"123abc", 10, 123, 3},
		{"123abc", 16, 0x123abc, 6},
		{"ff", 16, 255, 2},
		{"FF", 16, 255, 2},
		{"777", 8, 511, 3},
		{"778", 8, 63, 2},
		{"101", 2, 5, 3},
		{"1f", 36, 51, 2},		// digits end at f even for larger bases
		{"1g", 36, 1, 1},
		{"", 10, 0, 0},
		{" 12", 10, 0, 0},		// no blanks are skipped
		{"-5", 10, 0, 0},
		{"4294967295", 0, 4294967295ULL, 10},
		{"0xffffffff", 0, 0xffffffffULL, 10},
	};
	for (const parse_case &c : cases) {
		char *end = nullptr;
		EXPECT_EQ(vexmoor::simple_strtoul(c.text, &end, c.base), c.value) << c.text;
		// The distance from the start to the end pointer is the number of characters taken, with
		// any prefix included.
		EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
		end = nullptr;
		EXPECT_EQ(vexmoor::simple_strtoull(c.text, &end, c.base), c.value) << c.text;
		EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
	}
	EXPECT_EQ(vexmoor::simple_strtoul("42", nullptr, 0), 42u) << "no end pointer";
}

TEST(simple_strtol, negative_numbers)
{
	// A sign counts as taken even when no digit follows, so "-" gives 0 with one character used.
	// In the last row the magnitude 2^64 - 1 is negated modulo 2^64, which gives 1; the long rows
	// rely on a 64-bit long.
	struct {
		const char *text;
		unsigned base;
		long value;
		size_t used;
	} const cases[] = {
		{"-5", 10, -5, 2},
		{"-0x10", 0, -16, 5},
		{"-010", 0, -8, 4},
		{"42", 10, 42, 2},
		{"-", 10, 0, 1},
		{"--5", 10, 0, 1},
		// The most negative long and a magnitude beyond it: negated in
		// the width of a long without an overflow (the sanitizer build
		// stops at a signed one).
		{"-9223372036854775808", 10, std::numeric_limits<long>::min(), 20},
		{"-18446744073709551615", 10, 1, 21},
	};
	for (const auto &c : cases) {
		char *end = nullptr;
		EXPECT_EQ(vexmoor::simple_strtol(c.text, &end, c.base), c.value) << c.text;
		EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
	}
}

TEST(simple_strtoull, sixty_four_bits)
{
	char *end;
	EXPECT_EQ(vexmoor::simple_strtoull("0xffffffffffffffff", &end, 0), ULLONG_MAX);
	// The end pointer on the closing zero shows that all the digits were read.
	EXPECT_EQ(*end, '\0');
	EXPECT_EQ(vexmoor::simple_strtoull("18446744073709551615", &end, 10), ULLONG_MAX);
	// 2^40 needs more than 32 bits, and base 0 reads it as decimal as it has no leading 0.
	EXPECT_EQ(vexmoor::simple_strtoull("1099511627776", &end, 0), 1ULL << 40);
}

TEST(div64_32, matches_host_division)
{
	std::mt19937_64 rng(5);
	// The edges include a dividend just below and one exactly at 2^32, where the upper half stops
	// being zero.
	const uint64_t dividends[] = {0, 1, 9, 0xffffffffULL, 0x100000000ULL, ULLONG_MAX,
				      0x123456789abcdef0ULL};
	const uint32_t divisors[] = {1, 2, 8, 10, 16, 0xffffffffu, 0x80000000u, 7};

	// The function replaces the dividend by the quotient and returns the remainder, so it works on
	// the copy q and n stays intact for the host's division.
	auto check = [](uint64_t n, uint32_t d) {
		uint64_t q = n;
		uint32_t r = vexmoor::__div64_32(&q, d);
		EXPECT_EQ(q, n / d) << n << " / " << d;
		EXPECT_EQ(r, n % d) << n << " % " << d;
	};
	for (uint64_t n : dividends)
		for (uint32_t d : divisors)
			check(n, d);
	for (int i = 0; i < 20000; i++) {
		// The random shift spreads the dividends over all magnitudes; without it nearly all would
		// use close to 64 bits.
		uint64_t n = rng() >> (rng() % 64);
		// A shift of 32 to 63 leaves between 32 bits and 1 bit, so small divisors occur as well.
		uint32_t d = static_cast<uint32_t>(rng() >> (32 + rng() % 32));
		// The shift can leave 0, and dividing by that is undefined for the host, so 3 takes its
		// place.
		check(n, d ? d : 3);
	}
}

} // namespace
