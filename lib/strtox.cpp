// Numbers with a size suffix, as the commands take sizes: K, M and G (and k),
// optionally followed by "iB"; the checked forms refuse what does not fit in
// 64 bits, and the parse_ forms what does not fit where a user's number goes.

#include "errno.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

int strtoull_suffix_checked(const char *str, char **endp, int base, u64 *val)
{
	char *end;
	u64 v;
	int ret = simple_strtoull_checked(str, &end, static_cast<unsigned>(base), &v);

	unsigned shift = 0;
	switch (*end) {
	case 'G':
		shift = 30;
		end++;
		break;
	case 'M':
		shift = 20;
		end++;
		break;
	case 'K':
	case 'k':
		shift = 10;
		end++;
		break;
	default:
		break;
	}
	// The product modulo 2^64 either way; too large when bits are
	// shifted out.
	if (shift && (v >> (64 - shift)))
		ret = -ERANGE;
	v <<= shift;

	if (end[0] == 'i' && end[1] == 'B')
		end += 2;

	if (endp)
		*endp = end;
	*val = v;
	return ret;
}

unsigned long long strtoull_suffix(const char *str, char **endp, int base)
{
	u64 val;
	// Modulo 2^64, as this form has always given.
	(void)strtoull_suffix_checked(str, endp, base, &val);
	return val;
}

unsigned long strtoul_suffix(const char *str, char **endp, int base)
{
	return static_cast<u32>(strtoull_suffix(str, endp, base));
}

// What a parse of a user's number ends with: ret is -ERANGE when the
// number passed 64 bits; one above max is refused too, with the one message
// for a number that does not fit where it goes.
static int bounded(int ret, u64 val, u64 max, const char *who, const char *str, char *end,
		   char **endp)
{
	if (!ret && val > max)
		ret = -ERANGE;
	if (ret) {
		// Not through one formatted print, which holds a console line's
		// worth: a number of a thousand digits lost the end of its
		// message, line end included.
		if (who) {
			puts(who);
			puts(": ");
		}
		for (const char *p = str; p < end; p++)
			putchar(*p);
		puts(": number too large\n");
	}
	if (endp)
		*endp = end;
	return ret;
}

int parse_suffix_number(const char *str, char **endp, u64 *val, u64 max)
{
	char *end;
	int ret = strtoull_suffix_checked(str, &end, 0, val);
	return bounded(ret, *val, max, nullptr, str, end, endp);
}

int parse_number(const char *str, char **endp, unsigned base, u64 *val, u64 max,
		 const char *who)
{
	char *end;
	int ret = simple_strtoull_checked(str, &end, base, val);
	return bounded(ret, *val, max, who, str, end, endp);
}

int parse_address(const char *str, unsigned base, unsigned long *addr)
{
	u64 v;
	int ret = parse_number(str, nullptr, base, &v, 0xffffffffu);
	if (!ret)
		*addr = static_cast<unsigned long>(v);
	return ret;
}

int parse_number_32(const char *str, char **endp, u32 *val, const char *who)
{
	bool negative = *str == '-';
	char *end;
	u64 v;
	int ret = simple_strtoull_checked(negative ? str + 1 : str, &end, 0, &v);
	// -2^31 is the most negative a signed 32-bit number holds; as
	// unsigned, 2^32 - 1 the largest.
	ret = bounded(ret, v, negative ? 0x80000000u : 0xffffffffu, who, str, end, endp);
	if (!ret)
		*val = negative ? static_cast<u32>(0u - static_cast<u32>(v)) : static_cast<u32>(v);
	return ret;
}

} // namespace vexmoor
