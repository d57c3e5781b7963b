// The number parsers over arbitrary text: the input's first byte chooses
// the base (0, or 2 to 16, or one the callers never give), the rest is the
// text. simple_strtoull, simple_strtoul and simple_strtol, and the size
// parsers strtoull_suffix and strtoul_suffix, must end inside the text and
// agree with a model written from the parsers' rules: "0x" and a
// hexadecimal digit choose base 16, a leading "0" base 8 when none is
// given, else 10; digits are taken while below the base; K, k, M and G
// multiply by 1024, 1024^2 and 1024^3, and "iB" may follow. The checked
// forms must give -ERANGE exactly when the number, or its product with the
// suffix, is 2^64 or more (the model counts in 128 bits).
//
// The parsers of the numbers users type, parse_number (at several bounds:
// 2^64 - 1, 2^32 - 1, and the number itself and one below it),
// parse_address and parse_number_32 (a leading "-" negates, from -2^31 to
// 2^32 - 1), against a model of their own that reads the digits into an
// exact value: either the value and the end of the digits, or "too large"
// with status -ERANGE, the message "[WHO: ]NUMBER: number too large" naming
// the number as written (the "-" included) and the result left as it was.
// They have no "not a number" outcome: text without digits is 0, ending
// where the digits would start.
#include <string>

#include "errno.h"
#include "fuzz_support.h"
#include "stdio.h"
#include "string.h"

namespace {

unsigned digit_of(char c)
{
	if (c >= '0' && c <= '9')
		return static_cast<unsigned>(c - '0');
	if (c >= 'a' && c <= 'f')
		return static_cast<unsigned>(c - 'a' + 10);
	if (c >= 'A' && c <= 'F')
		return static_cast<unsigned>(c - 'A' + 10);
	return 99;
}

unsigned long long model(const char *cp, const char **end, unsigned base, bool *too_large = nullptr)
{
	if (cp[0] == '0') {
		if (cp[1] == 'x' && digit_of(cp[2]) < 16) {
			base = 16;
			cp += 2;
		} else {
			cp += 1;
			if (base == 0)
				base = 8;
		}
	} else if (base == 0) {
		base = 10;
	}
	unsigned long long v = 0;
	unsigned __int128 wide = 0;
	bool big = false;
	while (digit_of(*cp) < base) {
		v = v * base + digit_of(*cp);
		wide = wide * base + digit_of(*cp);
		if (wide >> 64) {
			big = true;
			wide &= ~0ull;
		}
		cp++;
	}
	*end = cp;
	if (too_large)
		*too_large = big;
	return v;
}

unsigned long long model_suffix(const char *cp, const char **end, unsigned base,
				bool *too_large = nullptr)
{
	bool big;
	unsigned long long v = model(cp, end, base, &big);
	unsigned long long factor = 1;
	const char *e = *end;
	switch (*e) {
	case 'G':
		factor = 1ull << 30;
		e++;
		break;
	case 'M':
		factor = 1ull << 20;
		e++;
		break;
	case 'K':
	case 'k':
		factor = 1ull << 10;
		e++;
		break;
	}
	if ((static_cast<unsigned __int128>(v) * factor) >> 64)
		big = true;
	v *= factor;
	if (too_large)
		*too_large = big;
	if (e[0] == 'i' && e[1] == 'B')
		e += 2;
	*end = e;
	return v;
}

// What the console shows; carriage returns (put before each line end) left
// out.
std::string shown;
void capture_putc(vexmoor::console_device *, char c)
{
	if (c != '\r')
		shown += c;
}

using u128 = unsigned __int128;
constexpr u128 TWO_TO_64 = u128{1} << 64;

// A number as a user types it, read from its digits: the base from its
// prefix, then each digit below the base; the value exact up to 2^64
// (larger ones stop there: they are all too large).
struct typed_number {
	const char *end;
	u128 value;
};

typed_number read_typed(const char *cp, unsigned base)
{
	bool hex_prefix = cp[0] == '0' && cp[1] == 'x' &&
			  ((cp[2] >= '0' && cp[2] <= '9') || (cp[2] >= 'a' && cp[2] <= 'f') ||
			   (cp[2] >= 'A' && cp[2] <= 'F'));
	if (hex_prefix) {
		base = 16;
		cp += 2;
	} else if (cp[0] == '0') {
		cp++;
		if (!base)
			base = 8;
	} else if (!base) {
		base = 10;
	}
	typed_number n{cp, 0};
	for (;; n.end++) {
		char c = *n.end;
		unsigned d = c >= '0' && c <= '9'   ? unsigned(c - '0')
			     : c >= 'a' && c <= 'z' ? unsigned(c - 'a' + 10)
			     : c >= 'A' && c <= 'Z' ? unsigned(c - 'A' + 10)
						    : 99;
		// Letters past f are no digit in any base: the parsers take
		// hexadecimal digits only.
		if (d >= base || d >= 16)
			break;
		n.value = n.value * base + d;
		if (n.value > TWO_TO_64)
			n.value = TWO_TO_64;
	}
	return n;
}

// The outcome a parse must have: the message (empty when the number
// fits) and the status.
std::string too_large_message(const char *who, const char *start, const char *end)
{
	std::string m = who ? std::string(who) + ": " : "";
	return m + std::string(start, end) + ": number too large\n";
}

void check_parse_number(const char *cp, unsigned base, u128 max, const char *who)
{
	typed_number n = read_typed(cp, base);
	bool refused = n.value > max;
	shown.clear();
	char *end = nullptr;
	vexmoor::u64 got = 0x5a5a5a5a5a5a5a5a;
	int ret = vexmoor::parse_number(cp, &end, base, &got, static_cast<vexmoor::u64>(max), who);
	if (ret != (refused ? -ERANGE : 0) || end != n.end)
		abort();
	if (refused ? shown != too_large_message(who, cp, n.end)
		    : !shown.empty() || got != static_cast<vexmoor::u64>(n.value))
		abort();
	// Without a place for the end the outcome is the same.
	shown.clear();
	if (vexmoor::parse_number(cp, nullptr, base, &got, static_cast<vexmoor::u64>(max), who) != ret ||
	    (refused ? shown != too_large_message(who, cp, n.end) : !shown.empty()))
		abort();
}

void check_parse_address(const char *cp, unsigned base)
{
	typed_number n = read_typed(cp, base);
	bool refused = n.value > 0xffffffffu;
	shown.clear();
	unsigned long addr = 0x5a5a5a5aul;
	int ret = vexmoor::parse_address(cp, base, &addr);
	if (ret != (refused ? -ERANGE : 0))
		abort();
	if (refused ? shown != too_large_message(nullptr, cp, n.end) || addr != 0x5a5a5a5aul
		    : !shown.empty() || addr != static_cast<unsigned long>(n.value))
		abort();
}

void check_parse_number_32(const char *cp, const char *who)
{
	bool negative = *cp == '-';
	typed_number n = read_typed(negative ? cp + 1 : cp, 0);
	bool refused = n.value > (negative ? u128{0x80000000u} : u128{0xffffffffu});
	vexmoor::u32 want = static_cast<vexmoor::u32>(n.value);
	if (negative)
		want = static_cast<vexmoor::u32>(-static_cast<int64_t>(n.value));
	shown.clear();
	char *end = nullptr;
	vexmoor::u32 got = 0x5a5a5a5a;
	int ret = vexmoor::parse_number_32(cp, &end, &got, who);
	if (ret != (refused ? -ERANGE : 0) || end != n.end)
		abort();
	if (refused ? shown != too_large_message(who, cp, n.end) || got != 0x5a5a5a5a
		    : !shown.empty() || got != want)
		abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	fuzz::console.putc = capture_putc;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!size)
		return 0;
	const unsigned bases[] = {0, 2, 8, 10, 16, 1, 3, 7, 36};
	unsigned base = data[0] < 9 * 28 ? bases[data[0] % 9] : data[0] % 17;
	std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
	const char *cp = text.c_str();
	const char *stop = cp + strlen(cp);

	const char *mend;
	char *end;
	unsigned long long want = model(cp, &mend, base);

	if (vexmoor::simple_strtoull(cp, &end, base) != want || end != mend)
		abort();
	if (vexmoor::simple_strtoul(cp, &end, base) != static_cast<unsigned long>(want) || end != mend)
		abort();
	if (vexmoor::simple_strtoull(cp, nullptr, base) != want)
		abort();

	// A leading "-" negates what follows, in the width of a long.
	const char *digits = *cp == '-' ? cp + 1 : cp;
	unsigned long long sv = model(digits, &mend, base);
	unsigned long uv = static_cast<unsigned long>(sv);
	long swant = static_cast<long>(*cp == '-' ? 0ul - uv : uv);
	if (vexmoor::simple_strtol(cp, &end, base) != swant || end != mend)
		abort();

	want = model_suffix(cp, &mend, base);
	if (vexmoor::strtoull_suffix(cp, &end, static_cast<int>(base)) != want || end != mend)
		abort();
	if (vexmoor::strtoul_suffix(cp, &end, static_cast<int>(base)) != static_cast<uint32_t>(want) ||
	    end != mend)
		abort();
	if (mend < cp || mend > stop)
		abort();

	bool big;
	want = model(cp, &mend, base, &big);
	vexmoor::u64 got;
	if (vexmoor::simple_strtoull_checked(cp, &end, base, &got) != (big ? -ERANGE : 0) ||
	    end != mend || got != want)
		abort();
	want = model_suffix(cp, &mend, base, &big);
	if (vexmoor::strtoull_suffix_checked(cp, &end, static_cast<int>(base), &got) !=
		    (big ? -ERANGE : 0) ||
	    end != mend || got != want)
		abort();

	// The numbers users type, at the widest bounds and at the number's own.
	const char *who = data[0] & 1 ? "fuzz" : nullptr;
	check_parse_number(cp, base, TWO_TO_64 - 1, who);
	check_parse_number(cp, base, 0xffffffffu, who);
	u128 value = read_typed(cp, base).value;
	if (value < TWO_TO_64) {
		check_parse_number(cp, base, value, who);
		if (value)
			check_parse_number(cp, base, value - 1, who);
	}
	check_parse_address(cp, base);
	check_parse_number_32(cp, who);
	return 0;
}
