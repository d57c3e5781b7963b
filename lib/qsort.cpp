// qsort: a Shell sort with the gaps 1, 4, 13, 40, ... that swaps elements
// byte by byte, so it needs no buffer. Not stable.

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
	for (; gap > 0; gap /= 3) {
		for (size_t i = gap; i < nel; i++) {
			for (size_t j = i; j >= gap; j -= gap) {
				unsigned char *earlier = array + (j - gap) * width;
				unsigned char *later = array + j * width;
				if (comp(earlier, later) <= 0)
					break;
				swap_bytes(earlier, later, width);
			}
		}
	}
}

} // namespace vexmoor
