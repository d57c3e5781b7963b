// The region syntax of the memory commands: "start", "start-end" (end
// included) or "start+size", each number with an optional size suffix.

#include "ctype.h"
#include "parse_area_spec.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

int parse_area_spec(const char *str, loff_t *start, loff_t *size)
{
	char *endp;

	// A region names its start.
	if (!isdigit(static_cast<unsigned char>(*str)))
		return -1;

	u64 first = strtoull_suffix(str, &endp, 0);
	*start = static_cast<loff_t>(first);
	str = endp;

	if (!*str) {
		// Up to the end.
		*size = ~static_cast<loff_t>(0);
		return 0;
	}

	if (*str == '-') {
		u64 end = strtoull_suffix(str + 1, &endp, 0);
		str = endp;
		if (end < first) {
			printf("end < start\n");
			return -1;
		}
		*size = static_cast<loff_t>(end - first + 1);
	} else if (*str == '+') {
		*size = static_cast<loff_t>(strtoull_suffix(str + 1, &endp, 0));
		str = endp;
	} else {
		return -1;
	}

	return *str ? -1 : 0;
}

} // namespace vexmoor
