// Numbers with a size suffix, as the commands take sizes: K, M and G (and k),
// optionally followed by "iB".

#include "stdio.h"
#include "string.h"

namespace vexmoor {

unsigned long long strtoull_suffix(const char *str, char **endp, int base)
{
	char *end;
	unsigned long long val = simple_strtoull(str, &end, static_cast<unsigned>(base));

	switch (*end) {
	case 'G':
		val *= 1024;
		[[fallthrough]];
	case 'M':
		val *= 1024;
		[[fallthrough]];
	case 'K':
	case 'k':
		val *= 1024;
		end++;
		break;
	default:
		break;
	}

	if (end[0] == 'i' && end[1] == 'B')
		end += 2;

	if (endp)
		*endp = end;
	return val;
}

unsigned long strtoul_suffix(const char *str, char **endp, int base)
{
	return static_cast<u32>(strtoull_suffix(str, endp, base));
}

} // namespace vexmoor
