// Numbers with a size suffix, as the commands take sizes: K, M and G (and k),
// optionally followed by "iB"; the checked forms refuse what does not fit in
// 64 bits.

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

int parse_suffix_number(const char *str, char **endp, u64 *val, u64 max)
{
	char *end;
	int ret = strtoull_suffix_checked(str, &end, 0, val);
	if (!ret && *val > max)
		ret = -ERANGE;
	if (ret)
		printf("%.*s: number too large\n", static_cast<int>(end - str), str);
	if (endp)
		*endp = end;
	return ret;
}

} // namespace vexmoor
