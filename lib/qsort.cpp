// qsort: a Shell sort with the gaps 1, 4, 13, 40, ... that swaps elements
// in place, so it needs no buffer: four bytes at a time when the elements'
// width and the array allow it, byte by byte otherwise. Not stable.

#include "string.h"

namespace vexmoor {

namespace {

void swap_bytes(unsigned char *a, unsigned char *b, size_t width)
{
	while (width--) {
		unsigned char t = *a;
		*a++ = *b;
		*b++ = t;
	}
}

// A unit that may alias any object, for elements of whole units.
typedef u32 unit __attribute__((__may_alias__));

void swap_units(unsigned char *a, unsigned char *b, size_t width)
{
	unit *x = reinterpret_cast<unit *>(a);
	unit *y = reinterpret_cast<unit *>(b);
	for (size_t n = width / sizeof(unit); n--; x++, y++) {
		const unit t = *x;
		*x = *y;
		*y = t;
	}
}

} // namespace

void qsort(void *base, size_t nel, size_t width, int (*comp)(const void *, const void *))
{
	u32 total;

	if (width == 0 || nel <= 1 || __builtin_mul_overflow(nel, width, &total))
		return;

	// The largest gap below (nel - 1) / 3; few elements have none, and
	// they are sorted with gap 1 alone.
	size_t gap = 1;
	while (3 * gap + 1 < (nel - 1) / 3)
		gap = 3 * gap + 1;

	unsigned char *array = static_cast<unsigned char *>(base);
	// Every element starts on a unit boundary when the array and the
	// width do (the keys of a directory index, arrays of pointers).
	const bool by_units = !((reinterpret_cast<uintptr_t>(array) | width) % sizeof(unit));
	for (; gap > 0; gap /= 3) {
		for (size_t i = gap; i < nel; i++) {
			for (size_t j = i; j >= gap; j -= gap) {
				unsigned char *earlier = array + (j - gap) * width;
				unsigned char *later = array + j * width;
				if (comp(earlier, later) <= 0)
					break;
				if (by_units)
					swap_units(earlier, later, width);
				else
					swap_bytes(earlier, later, width);
			}
		}
	}
}

} // namespace vexmoor
