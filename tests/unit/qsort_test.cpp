// qsort against std::sort for every size up to 50, with duplicates, and the
// sizes and widths for which it must do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "string.h"

namespace {

int compare_ints(const void *a, const void *b)
{
	int x = *static_cast<const int *>(a);
	int y = *static_cast<const int *>(b);
	return (x > y) - (x < y);
}

struct record {
	char key[5];
	unsigned char tag; // an odd width, swapped byte by byte
};

int compare_records(const void *a, const void *b)
{
	return std::memcmp(static_cast<const record *>(a)->key, static_cast<const record *>(b)->key,
			   sizeof(record::key));
}

TEST(qsort, all_sizes_up_to_50_match_std_sort)
{
	std::mt19937 rng(7);
	for (size_t n = 0; n <= 50; n++)
		for (int round = 0; round < 20; round++) {
			std::vector<int> v(n);
			// Few distinct values: plenty of duplicates.
			int range = round % 2 ? 4 : 1000;
			for (int &x : v)
				x = static_cast<int>(rng() % range) - range / 2;
			std::vector<int> expect = v;
			std::sort(expect.begin(), expect.end());
			vexmoor::qsort(v.data(), v.size(), sizeof(int), compare_ints);
			ASSERT_EQ(v, expect) << "n = " << n;
		}
}

TEST(qsort, reversed_and_odd_widths)
{
	for (size_t n : {2, 3, 4, 5, 6, 7, 13, 40, 121}) {
		std::vector<record> v(n);
		for (size_t i = 0; i < n; i++) {
			std::snprintf(v[i].key, sizeof(v[i].key), "%04u", static_cast<unsigned>((n - i) % 10000));
			v[i].tag = static_cast<unsigned char>(n - i);
		}
		vexmoor::qsort(v.data(), n, sizeof(record), compare_records);
		for (size_t i = 0; i < n; i++) {
			char want[5];
			std::snprintf(want, sizeof(want), "%04u", static_cast<unsigned>((i + 1) % 10000));
			ASSERT_STREQ(v[i].key, want) << "n = " << n;
			ASSERT_EQ(v[i].tag, i + 1) << "the whole element moves";
		}
	}
}

TEST(qsort, two_elements_swap_when_the_first_is_larger)
{
	int v[2] = {9, 3};
	vexmoor::qsort(v, 2, sizeof(int), compare_ints);
	EXPECT_EQ(v[0], 3);
	EXPECT_EQ(v[1], 9);
}

int calls;
int counting_compare(const void *a, const void *b)
{
	calls++;
	return compare_ints(a, b);
}

TEST(qsort, does_nothing_for_width_0_one_element_or_32_bit_overflow)
{
	int v[3] = {3, 2, 1};
	calls = 0;
	vexmoor::qsort(v, 3, 0, counting_compare);
	vexmoor::qsort(v, 1, sizeof(int), counting_compare);
	vexmoor::qsort(v, 0, sizeof(int), counting_compare);
	// nel x width above 32 bits: refused before the array is touched.
	vexmoor::qsort(v, 0x40000001u, 4, counting_compare);
	EXPECT_EQ(calls, 0);
	EXPECT_EQ(v[0], 3);
	EXPECT_EQ(v[2], 1);
}

} // namespace
