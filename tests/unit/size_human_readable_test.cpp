// Sizes in the largest binary unit they reach, with tenths rounded half up.
#include <gtest/gtest.h>

#include "memory.h"

namespace {

TEST(size_human_readable, examples)
{
	struct {
		vexmoor::u64 size;
		const char *text;
	} const cases[] = {
		{0, "0 Bytes"},
		{1023, "1023 Bytes"},
		{1024, "1 KiB"},
		{1536, "1.5 KiB"},
		{1048575, "1024 KiB"},		// rounds up to 10 tenths: not 1 MiB
		{1048576 + 51, "1 MiB"},	// tenths round to 0 and are left out
		{1048576 + 52428, "1 MiB"},	// just below half a tenth (52428.8)
		{1048576 + 52429, "1.1 MiB"},	// just above: rounds up
		{8388608, "8 MiB"},
		{3ULL << 30, "3 GiB"},
		{(5ULL << 40) + (1ULL << 39), "5.5 TiB"},
		{1ULL << 50, "1 PiB"},
		{1ULL << 60, "1 EiB"},
		{~0ULL, "16 EiB"},
	};
	for (const auto &c : cases)
		EXPECT_STREQ(vexmoor::size_human_readable(c.size), c.text) << c.size;
}

} // namespace
