// Numbers with size suffixes.
#include <gtest/gtest.h>

#include "string.h"

namespace {

TEST(strtoull_suffix, table)
{
	struct {
		const char *text;
		unsigned long long value;
		size_t used;
	} const cases[] = {
		{"2K", 2048, 2},
		{"2k", 2048, 2},
		{"1MiB", 1048576, 4},
		{"4G", 4294967296ULL, 2},
		{"1GiB", 1ULL << 30, 4},
		{"3m", 3, 1},		// lower-case m and g are no suffixes
		{"3g", 3, 1},
		{"5iB", 5, 3},		// iB after the number alone
		{"1Ki", 1024, 2},	// i without B stays
		{"1KB", 1024, 2},
		{"0x10K", 16384, 5},
		{"010K", 8192, 4},
		{"7", 7, 1},
		{"12 K", 12, 2},
		{"", 0, 0},
	};
	for (const auto &c : cases) {
		char *end = nullptr;
		EXPECT_EQ(vexmoor::strtoull_suffix(c.text, &end, 0), c.value) << c.text;
		EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
	}
	EXPECT_EQ(vexmoor::strtoull_suffix("10", nullptr, 16), 16u) << "base and no end pointer";
}

TEST(strtoul_suffix, keeps_the_lower_32_bits)
{
	char *end;
	EXPECT_EQ(vexmoor::strtoul_suffix("4G", &end, 0), 0u);
	EXPECT_EQ(*end, '\0');
	EXPECT_EQ(vexmoor::strtoul_suffix("5G", nullptr, 0), 1ul << 30);
	EXPECT_EQ(vexmoor::strtoul_suffix("3G", nullptr, 0), 3ul << 30);
	EXPECT_EQ(vexmoor::strtoul_suffix("64k", nullptr, 10), 65536u);
}

} // namespace
