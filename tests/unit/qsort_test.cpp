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

// Elements of whole 32-bit units (swapped a unit at a time) and the same
// elements one byte off a unit boundary (swapped byte by byte): both orders
// agree with std::sort, and every field moves with its key.
struct triple {
	uint32_t key;
	uint32_t a;
	uint16_t b;
};

int compare_triples(const void *x, const void *y)
{
	// The elements may lie off their alignment: the keys are copied out.
	uint32_t p, q;
	std::memcpy(&p, x, sizeof(p));
	std::memcpy(&q, y, sizeof(q));
	return (p > q) - (p < q);
}

TEST(qsort, elements_of_whole_units_on_and_off_a_unit_boundary)
{
	static_assert(sizeof(triple) == 12);
	std::mt19937 rng(11);
	for (size_t n : {2, 5, 12, 41, 200})
		for (size_t offset : {0, 1}) {
			std::vector<uint32_t> keys(n);
			for (uint32_t &k : keys)
				k = static_cast<uint32_t>(rng() % 5000);
			std::vector<unsigned char> area(n * sizeof(triple) + 8);
			unsigned char *base = area.data() + offset;
			for (size_t i = 0; i < n; i++) {
				const triple t{keys[i], keys[i] * 7 + 1, static_cast<uint16_t>(keys[i] ^ 0x5a5a)};
				std::memcpy(base + i * sizeof(triple), &t, sizeof(t));
			}
			vexmoor::qsort(base, n, sizeof(triple), compare_triples);
			std::sort(keys.begin(), keys.end());
			for (size_t i = 0; i < n; i++) {
				triple t;
				std::memcpy(&t, base + i * sizeof(triple), sizeof(t));
				ASSERT_EQ(t.key, keys[i]) << "n = " << n << ", offset " << offset;
				ASSERT_EQ(t.a, t.key * 7 + 1) << "the whole element moves";
				ASSERT_EQ(t.b, static_cast<uint16_t>(t.key ^ 0x5a5a)) << "the whole element moves";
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
