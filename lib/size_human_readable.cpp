// Sizes for people: the largest binary unit that the size reaches, with one
// decimal rounded half up ("8 MiB", "1.5 KiB", "1023 Bytes").

#include "size_human_readable.h"
#include "stdio.h"

namespace vexmoor {

namespace {

struct size_unit {
	char letter;
	unsigned shift;
};

constexpr size_unit size_units[] = {
	{.letter = 'E', .shift = 60},
	{.letter = 'P', .shift = 50},
	{.letter = 'T', .shift = 40},
	{.letter = 'G', .shift = 30},
	{.letter = 'M', .shift = 20},
	{.letter = 'K', .shift = 10},
};

constinit char size_text[20];

} // namespace

const char *size_human_readable(u64 size)
{
	for (const size_unit &u : size_units) {
		u64 n = size >> u.shift;
		if (!n)
			continue;

		// The remainder is below 2^60: ten times it plus half a unit fits 64 bits.
		u64 remainder = size & ((u64(1) << u.shift) - 1);
		u64 tenths = (remainder * 10 + (u64(1) << (u.shift - 1))) >> u.shift;
		if (tenths == 10) {
			n++;
			tenths = 0;
		}

		// n is at most 1024, so the text always fits.
		if (tenths)
			snprintf(size_text, sizeof(size_text), "%lu.%ld %ciB",
				 static_cast<unsigned long>(n), static_cast<long>(tenths), u.letter);
		else
			snprintf(size_text, sizeof(size_text), "%lu %ciB",
				 static_cast<unsigned long>(n), u.letter);
		return size_text;
	}

	snprintf(size_text, sizeof(size_text), "%llu Bytes", static_cast<unsigned long long>(size));
	return size_text;
}

} // namespace vexmoor
