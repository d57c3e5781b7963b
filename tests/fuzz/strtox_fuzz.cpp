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

} // namespace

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
	return 0;
}
