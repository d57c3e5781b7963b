// The region syntax of the memory commands: "start", "start-end" (end
// included) or "start+size", each number with an optional size suffix.

#include "ctype.h"
#include "parse_area_spec.h"
#include "stdio.h"
#include "string.h"

#include <limits>

namespace vexmoor {

int parse_area_spec(const char *str, loff_t *start, loff_t *size)
{
	char *endp;

	// A region names its start.
	if (!isdigit(static_cast<unsigned char>(*str)))
		return -1;

	// Positions are file positions: the whole region lies below 2^63, so
	// no start turns negative and no size is taken for "up to the end".
	constexpr u64 last_position = std::numeric_limits<loff_t>::max();

	u64 first;
	if (parse_suffix_number(str, &endp, &first, last_position))
		return -1;
	str = endp;
	*start = static_cast<loff_t>(first);

	if (!*str) {
		// Up to the end.
		*size = ~static_cast<loff_t>(0);
		return 0;
	}

	u64 length;
	if (*str == '-') {
		u64 end;
		if (parse_suffix_number(str + 1, &endp, &end, last_position))
			return -1;
		str = endp;
		if (end < first) {
			printf("end < start\n");
			return -1;
		}
		length = end - first + 1;
	} else if (*str == '+') {
		if (parse_suffix_number(str + 1, &endp, &length, last_position))
			return -1;
		str = endp;
	} else {
		return -1;
	}
	if (*str)
		return -1;

	u64 last;
	if (length > last_position ||
	    (length && (__builtin_add_overflow(first, length - 1, &last) || last > last_position))) {
		printf("region too large\n");
		return -1;
	}
	*size = static_cast<loff_t>(length);
	return 0;
}

} // namespace vexmoor
