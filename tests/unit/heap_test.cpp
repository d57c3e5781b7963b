// The loader's heap: the chunk layout and the bin index table, the edge cases
// of malloc, free, realloc, memalign and calloc, the malloc area's sbrk, and
// long random sequences checked against a shadow model.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/dlmalloc.h"
#include "heap_poison.h"
#include "malloc.h"

namespace {

namespace dl = vexmoor::dlmalloc;
using dl::layout;

constexpr size_t SZ = layout::size_sz;
constexpr size_t MINSIZE = layout::minsize;
constexpr size_t ALIGN = layout::alignment;

#define EXPECT_HEAP_SOUND() EXPECT_STREQ(nullptr, dl::verify())

uintptr_t addr(const void *p)
{
	return reinterpret_cast<uintptr_t>(p);
}

// The whole usable part of a block's chunk, which these tests fill: in the
// sanitizer build only the bytes asked for are usable, so the rest is made
// usable here (the next malloc, realloc or free marks it again).
size_t usable(const void *p)
{
	const size_t n = dl::chunk_size_of(p) - SZ;
	vexmoor::heap_unpoison(p, n);
	return n;
}

// The tests on the shared heap check the chunk layout as the board has it:
// without the sanitizer build's redzone.
class board_layout : public ::testing::Test {
protected:
	void SetUp() override { saved = dl::set_redzone(0); }
	void TearDown() override { dl::set_redzone(saved); }

private:
	size_t saved = 0;
};
using Heap = board_layout;
using HeapRandom = board_layout;

char *current_break()
{
	return static_cast<char *>(vexmoor::sbrk(0));
}

// ---------------------------------------------------------------------------
// Tables of the layout rules.

TEST(HeapLayout, BinIndexTable)
{
	struct {
		size_t size;
		unsigned bin;
	} const cases[] = {
		// Exact bins of 8 bytes.
		{ 16, 2 }, { 24, 3 }, { 256, 32 }, { 504, 63 }, { 511, 63 },
		// 64 bytes apart.
		{ 512, 64 }, { 575, 64 }, { 576, 65 }, { 2559, 95 },
		// 512 bytes apart.
		{ 2560, 96 }, { 3071, 96 }, { 3072, 97 }, { 10751, 111 },
		// 4096 bytes apart.
		{ 10752, 112 }, { 12287, 112 }, { 12288, 113 }, { 43519, 120 },
		// 32768 bytes apart.
		{ 43520, 120 }, { 65535, 120 }, { 65536, 121 }, { 174591, 124 },
		// 262144 bytes apart.
		{ 174592, 124 }, { 262143, 124 }, { 262144, 125 }, { 698879, 126 },
		// Everything larger.
		{ 698880, 126 }, { 8u << 20, 126 }, { 0x7ffffff8, 126 },
	};
	for (const auto &c : cases)
		EXPECT_EQ(dl::bin_index(c.size), c.bin) << "size " << c.size;
}

// A bin index that ever went down with a growing size would put a chunk
// where the size-ordered search never finds it.
TEST(HeapLayout, BinIndexNeverDecreases)
{
	unsigned last = dl::bin_index(16);
	for (size_t size = 16; size < (4u << 20); size += 8) {
		unsigned bin = dl::bin_index(size);
		ASSERT_GE(bin, last) << "size " << size;
		ASSERT_LT(bin, dl::NBINS) << "size " << size;
		last = bin;
	}
}

TEST(HeapLayout, RequestToChunkSize)
{
	struct {
		size_t request, board, sim;
	} const cases[] = {
		{ 0, 16, 32 },	 { 1, 16, 32 },	  { 12, 16, 32 },   { 13, 24, 32 },
		{ 20, 24, 32 },	 { 21, 32, 32 },  { 24, 32, 32 },   { 25, 32, 48 },
		{ 100, 104, 112 }, { 500, 504, 512 }, { 4096, 4104, 4112 },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(dl::chunk_layout<4>::request2size(c.request), c.board) << c.request;
		EXPECT_EQ(dl::chunk_layout<8>::request2size(c.request), c.sim) << c.request;
	}
	// The largest request accepted does not wrap the sum.
	EXPECT_GT(layout::request2size(dl::max_request), dl::max_request);
}

// ---------------------------------------------------------------------------
// A heap of its own, in a child process: the body starts from an empty heap
// over a fresh area and cannot disturb the heap of the other tests.

struct checks {
	std::string failures;
	void expect(bool ok, const char *what, int line)
	{
		if (!ok)
			failures += "line " + std::to_string(line) + ": " + what + "\n";
	}
};
#define CHECK(c, cond) (c).expect((cond), #cond, __LINE__)
#define CHECK_SOUND(c)                                                        \
	do {                                                                  \
		const char *why = dl::verify();                               \
		(c).expect(why == nullptr, why ? why : "", __LINE__);         \
	} while (0)

using fresh_body = std::function<void(checks &, char *area, size_t size)>;

[[noreturn]] void run_fresh(size_t size, const fresh_body &body)
{
	void *area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (area == MAP_FAILED)
		_exit(3);
	// Anything not zeroed by the area shows.
	memset(area, 0xa5, size);
	vexmoor::mem_malloc_init(area, static_cast<char *>(area) + size - 1);
	// The chunk layout as the board has it: no redzone (the sanitizer
	// build's poisoning stays on).
	dl::set_redzone(0);

	checks c;
	body(c, static_cast<char *>(area), size);
	fputs(c.failures.c_str(), stderr);
	_exit(c.failures.empty() ? 0 : 1);
}

#define EXPECT_FRESH(size, ...) \
	EXPECT_EXIT(run_fresh((size), (__VA_ARGS__)), ::testing::ExitedWithCode(0), "")

TEST(HeapFresh, FirstChunksAndGrowth)
{
	EXPECT_FRESH(1u << 20, [](checks &c, char *area, size_t) {
		void *p0 = vexmoor::malloc(0);
		CHECK(c, p0 == area + 2 * SZ);
		CHECK(c, dl::chunk_size_of(p0) == MINSIZE);
		// The first growth asks for the chunk and a minimum chunk, and
		// brings the break to a page boundary.
		CHECK(c, current_break() == area + 4096);

		// The largest request in a minimum chunk, and one byte more.
		char *p1 = static_cast<char *>(vexmoor::malloc(MINSIZE - SZ));
		char *p2 = static_cast<char *>(vexmoor::malloc(MINSIZE - SZ + 1));
		char *p3 = static_cast<char *>(vexmoor::malloc(1));
		CHECK(c, p1 == static_cast<char *>(p0) + MINSIZE);
		CHECK(c, p2 == p1 + MINSIZE);
		CHECK(c, dl::chunk_size_of(p2) == MINSIZE + ALIGN);
		CHECK(c, p3 == p2 + MINSIZE + ALIGN);

		// A fresh heap reads as zeros.
		unsigned char *big = static_cast<unsigned char *>(vexmoor::malloc(8000));
		bool zero = true;
		for (size_t i = 0; i < 8000; i++)
			zero = zero && big[i] == 0;
		CHECK(c, zero);
		// Later growths come in whole pages: 8000 bytes and a minimum
		// chunk need two.
		CHECK(c, current_break() == area + 4096 + 8192);
		CHECK_SOUND(c);

		char *brk = current_break();
		vexmoor::free(big);
		vexmoor::free(p3);
		vexmoor::free(p1);
		vexmoor::free(p2);
		vexmoor::free(p0);
		// The heap never shrinks.
		CHECK(c, current_break() == brk);
		CHECK_SOUND(c);
	});
}

TEST(HeapFresh, NeighboursMerge)
{
	EXPECT_FRESH(1u << 20, [](checks &c, char *, size_t) {
		char *a = static_cast<char *>(vexmoor::malloc(100));
		char *b = static_cast<char *>(vexmoor::malloc(200));
		void *guard = vexmoor::malloc(16);
		CHECK(c, b == a + dl::chunk_size_of(a));
		size_t combined = dl::chunk_size_of(a) + dl::chunk_size_of(b);

		// Freed in either order, the two become one chunk.
		vexmoor::free(b);
		vexmoor::free(a);
		CHECK_SOUND(c);
		void *ab = vexmoor::malloc(combined - SZ);
		CHECK(c, ab == a);
		CHECK(c, dl::chunk_size_of(ab) == combined);

		// With a free chunk on both sides.
		char *x = static_cast<char *>(vexmoor::malloc(300));
		char *y = static_cast<char *>(vexmoor::malloc(300));
		char *z = static_cast<char *>(vexmoor::malloc(300));
		void *guard2 = vexmoor::malloc(16);
		size_t three = dl::chunk_size_of(x) + dl::chunk_size_of(y) + dl::chunk_size_of(z);
		vexmoor::free(x);
		vexmoor::free(z);
		vexmoor::free(y);
		CHECK_SOUND(c);
		void *xyz = vexmoor::malloc(three - SZ);
		CHECK(c, xyz == x);

		// A chunk next to the top goes back into the top.
		char *brk = current_break();
		vexmoor::free(guard2);
		void *last = vexmoor::malloc(16);
		CHECK(c, last == guard2);
		vexmoor::free(last);
		vexmoor::free(xyz);
		vexmoor::free(guard);
		vexmoor::free(ab);
		CHECK(c, current_break() == brk);
		CHECK_SOUND(c);
	});
}

TEST(HeapFresh, ReallocInPlace)
{
	EXPECT_FRESH(1u << 20, [](checks &c, char *, size_t) {
		// Into the top.
		char *a = static_cast<char *>(vexmoor::malloc(100));
		memset(a, 'a', 100);
		char *a2 = static_cast<char *>(vexmoor::realloc(a, 5000));
		CHECK(c, a2 == a);
		CHECK(c, a2 && a2[0] == 'a' && a2[99] == 'a');

		// Into the following free chunk.
		char *p = static_cast<char *>(vexmoor::malloc(100));
		char *q = static_cast<char *>(vexmoor::malloc(400));
		void *guard = vexmoor::malloc(16);
		memset(p, 'p', 100);
		vexmoor::free(q);
		char *p2 = static_cast<char *>(vexmoor::realloc(p, 300));
		CHECK(c, p2 == p);
		CHECK(c, p2 && p2[0] == 'p' && p2[99] == 'p');
		CHECK_SOUND(c);

		// Into the preceding free chunk: the data moves down.
		char *x = static_cast<char *>(vexmoor::malloc(600));
		char *y = static_cast<char *>(vexmoor::malloc(600));
		// Large enough not to fit a free remainder: it follows y.
		char *guard2 = static_cast<char *>(vexmoor::malloc(600));
		CHECK(c, y == x + dl::chunk_size_of(x));
		CHECK(c, guard2 == y + dl::chunk_size_of(y));
		for (int i = 0; i < 600; i++)
			y[i] = static_cast<char>(i);
		vexmoor::free(x);
		char *y2 = static_cast<char *>(vexmoor::realloc(y, 900));
		CHECK(c, y2 == x);
		bool kept = y2 != nullptr;
		for (int i = 0; kept && i < 600; i++)
			kept = y2[i] == static_cast<char>(i);
		CHECK(c, kept);
		CHECK_SOUND(c);

		// A shrink keeps the pointer and hands the rest back.
		char *s = static_cast<char *>(vexmoor::realloc(a2, 10));
		CHECK(c, s == a2);
		CHECK(c, dl::chunk_size_of(s) == layout::request2size(10));
		CHECK_SOUND(c);

		vexmoor::free(s);
		vexmoor::free(p2);
		vexmoor::free(y2);
		vexmoor::free(guard);
		vexmoor::free(guard2);
		CHECK_SOUND(c);
	});
}

// A request finds the smallest free chunk that fits, here a larger one in
// its own bin; the rest of it serves the next small request.
TEST(HeapFresh, SplitsTheBestFitAndUsesTheRemainder)
{
	EXPECT_FRESH(1u << 20, [](checks &c, char *, size_t) {
		constexpr size_t small = 1216, large = 1264;
		static_assert(dl::bin_index(small) == dl::bin_index(large));
		char *big = static_cast<char *>(vexmoor::malloc(large - SZ));
		void *guard = vexmoor::malloc(large - SZ);
		CHECK(c, dl::chunk_size_of(big) == large);
		vexmoor::free(big);

		char *p = static_cast<char *>(vexmoor::malloc(small - SZ));
		CHECK(c, p == big);
		CHECK(c, dl::chunk_size_of(p) == small);
		char *q = static_cast<char *>(vexmoor::malloc(large - small - SZ));
		CHECK(c, q == big + small);
		CHECK_SOUND(c);
		vexmoor::free(p);
		vexmoor::free(q);
		vexmoor::free(guard);
		CHECK_SOUND(c);
	});
}

// Growing into the top must leave it a chunk of its own: a top smaller than
// that would have its header past the break.
TEST(HeapFresh, ReallocLeavesTheTopAChunk)
{
	EXPECT_FRESH(1u << 20, [](checks &c, char *area, size_t) {
		char *a = static_cast<char *>(vexmoor::malloc(100));
		char *brk = current_break();
		// Exactly the old chunk and the whole top.
		size_t all = static_cast<size_t>(brk - (a - 2 * SZ));
		char *b = static_cast<char *>(vexmoor::realloc(a, all - SZ));
		CHECK(c, b == a);
		CHECK(c, dl::chunk_size_of(b) == all);
		CHECK(c, current_break() > brk);
		CHECK_SOUND(c);
		vexmoor::free(b);
		CHECK_SOUND(c);
	});
}

TEST(HeapFresh, ExhaustionOfASmallArea)
{
	constexpr size_t area_size = 64 << 10;
	EXPECT_FRESH(area_size, [](checks &c, char *area, size_t size) {
		std::vector<void *> blocks;
		size_t total = 0;
		for (size_t request : { 1000u, 100u, 1u }) {
			while (void *p = vexmoor::malloc(request)) {
				CHECK(c, addr(p) >= addr(area) && addr(p) + request < addr(area) + size);
				blocks.push_back(p);
				total += request;
			}
		}
		// Growth goes in pages: less than a page of the area stays
		// unused, and little of what was taken.
		CHECK(c, current_break() + 4096 > area + size - 1);
		CHECK(c, total > size - 3 * 4096);
		CHECK(c, current_break() <= area + size - 1);
		CHECK(c, vexmoor::calloc(1, 1) == nullptr);
		CHECK(c, vexmoor::memalign(64, 1) == nullptr);
		CHECK_SOUND(c);

		// A failed realloc leaves the block as it was.
		char *b = static_cast<char *>(blocks.front());
		memset(b, 'b', 1000);
		CHECK(c, vexmoor::realloc(b, 20000) == nullptr);
		CHECK(c, b[0] == 'b' && b[999] == 'b');

		for (void *p : blocks)
			vexmoor::free(p);
		CHECK_SOUND(c);
		// Everything merged again: most of the area is one chunk.
		void *half = vexmoor::malloc(size / 2);
		CHECK(c, half != nullptr);
		vexmoor::free(half);
		CHECK_SOUND(c);
	});
}

TEST(HeapFresh, NoAreaGivesNone)
{
	EXPECT_EXIT(
		{
			vexmoor::mem_malloc_init(nullptr, nullptr);
			bool ok = !vexmoor::malloc(1) && !vexmoor::calloc(2, 8) &&
				  !vexmoor::memalign(64, 8) && !vexmoor::realloc(nullptr, 8) &&
				  !vexmoor::malloc(0) && !dl::verify();
			_exit(ok ? 0 : 1);
		},
		::testing::ExitedWithCode(0), "");
}

TEST(HeapFresh, SbrkStaysInsideTheArea)
{
	EXPECT_FRESH(64 << 10, [](checks &c, char *area, size_t size) {
		CHECK(c, current_break() == area);
		// Refusals leave the break where it was.
		const ptrdiff_t refused[] = {
			static_cast<ptrdiff_t>(size), -1, PTRDIFF_MAX, PTRDIFF_MIN,
			-static_cast<ptrdiff_t>(addr(area)) - 1,
		};
		for (ptrdiff_t inc : refused) {
			CHECK(c, vexmoor::sbrk(inc) == nullptr);
			CHECK(c, current_break() == area);
		}
		// The next smaller request that fits is granted, up to the last
		// byte of the area itself, zero-filled.
		CHECK(c, vexmoor::sbrk(static_cast<ptrdiff_t>(size - 1)) == area);
		CHECK(c, current_break() == area + size - 1);
		bool zero = true;
		for (size_t i = 0; i < size - 1; i++)
			zero = zero && area[i] == 0;
		CHECK(c, zero);
		CHECK(c, static_cast<unsigned char>(area[size - 1]) == 0xa5);
		CHECK(c, vexmoor::sbrk(1) == nullptr);
		CHECK(c, current_break() == area + size - 1);
		CHECK(c, vexmoor::sbrk(-static_cast<ptrdiff_t>(size)) == nullptr);
		CHECK(c, vexmoor::sbrk(-static_cast<ptrdiff_t>(size - 1)) == area + size - 1);
		CHECK(c, current_break() == area);
	});
}

// sbrk is the heap's alone, but a break moved behind its back must cost
// memory, not the heap's soundness.
TEST(HeapFresh, BreakMovedBySomeoneElse)
{
	EXPECT_FRESH(1u << 20, [](checks &c, char *, size_t) {
		char *a = static_cast<char *>(vexmoor::malloc(100));
		char *foreign = static_cast<char *>(vexmoor::sbrk(100));
		CHECK(c, foreign != nullptr);
		char *b = static_cast<char *>(vexmoor::malloc(10000));
		CHECK(c, b != nullptr && addr(b) >= addr(foreign) + 100);
		CHECK(c, addr(b) % ALIGN == 0);
		memset(foreign, 'f', 100);
		memset(b, 'b', 10000);
		vexmoor::free(a);
		void *d = vexmoor::malloc(50);
		CHECK(c, d != nullptr);
		CHECK_SOUND(c);
		vexmoor::free(b);
		vexmoor::free(d);
		CHECK_SOUND(c);
		bool untouched = true;
		for (int i = 0; i < 100; i++)
			untouched = untouched && foreign[i] == 'f';
		CHECK(c, untouched);
	});
}

// ---------------------------------------------------------------------------
// Edge cases on the shared heap.

TEST_F(Heap, MallocZeroGivesDistinctMinimumBlocks)
{
	void *a = vexmoor::malloc(0);
	void *b = vexmoor::malloc(0);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_NE(a, b);
	EXPECT_EQ(addr(a) % ALIGN, 0u);
	EXPECT_EQ(addr(b) % ALIGN, 0u);
	EXPECT_LE(dl::chunk_size_of(a), MINSIZE + ALIGN);
	vexmoor::free(a);
	vexmoor::free(b);
	vexmoor::free(nullptr);
	EXPECT_HEAP_SOUND();
}

TEST_F(Heap, ChunkSizeFollowsTheRequest)
{
	for (size_t request : { size_t(0), MINSIZE - SZ, MINSIZE - SZ + 1, size_t(100), size_t(5000),
				size_t(100000) }) {
		void *p = vexmoor::malloc(request);
		ASSERT_NE(p, nullptr);
		// A chunk taken whole from a bin may be one step larger.
		size_t nb = layout::request2size(request);
		EXPECT_GE(dl::chunk_size_of(p), nb) << request;
		EXPECT_LT(dl::chunk_size_of(p), nb + MINSIZE) << request;
		vexmoor::free(p);
	}
}

TEST_F(Heap, RequestsTooLargeGiveNone)
{
	const size_t sizes[] = {
		65u << 20, // more than the whole area
		dl::max_request - 4095, dl::max_request, dl::max_request + 1, SIZE_MAX,
	};
	char *brk = current_break();
	for (size_t size : sizes) {
		EXPECT_EQ(vexmoor::malloc(size), nullptr) << size;
		EXPECT_EQ(vexmoor::calloc(1, size), nullptr) << size;
		EXPECT_EQ(vexmoor::memalign(4096, size), nullptr) << size;
	}
	// Nothing was taken from the area for them, and the heap still works.
	EXPECT_EQ(current_break(), brk);
	void *p = vexmoor::malloc(100);
	EXPECT_NE(p, nullptr);
	vexmoor::free(p);
	EXPECT_HEAP_SOUND();
}

TEST_F(Heap, CallocOverflowGivesNone)
{
	const struct {
		size_t n, size;
	} cases[] = {
		{ SIZE_MAX / 2 + 1, 2 },
		{ 2, SIZE_MAX / 2 + 1 },
		{ SIZE_MAX, SIZE_MAX },
		{ size_t(1) << (4 * sizeof(size_t)), size_t(1) << (4 * sizeof(size_t)) },
		{ SIZE_MAX / 3 + 1, 3 },
		{ dl::max_request + 1, 0 }, // a negative count
		{ SIZE_MAX, 1 },
	};
	for (const auto &c : cases)
		EXPECT_EQ(vexmoor::calloc(c.n, c.size), nullptr) << c.n << " x " << c.size;
	void *p = vexmoor::calloc(3, 5);
	EXPECT_NE(p, nullptr);
	vexmoor::free(p);
	EXPECT_HEAP_SOUND();
}

TEST_F(Heap, CallocClearsReusedMemory)
{
	for (size_t size : { size_t(24), size_t(600), size_t(20000) }) {
		void *dirty = vexmoor::malloc(size);
		ASSERT_NE(dirty, nullptr);
		memset(dirty, 0xff, usable(dirty));
		vexmoor::free(dirty);
		unsigned char *p = static_cast<unsigned char *>(vexmoor::calloc(size, 1));
		ASSERT_NE(p, nullptr);
		std::vector<unsigned char> zeros(usable(p));
		EXPECT_EQ(memcmp(p, zeros.data(), zeros.size()), 0) << size;
		vexmoor::free(p);
	}
}

TEST_F(Heap, MemalignRefusesBadArguments)
{
	const struct {
		size_t alignment, size;
	} cases[] = {
		// Not a power of two.
		{ 0, 16 }, { 3, 16 }, { 24, 16 }, { 48, 100 }, { 65537, 1 }, { SIZE_MAX, 1 },
		// A size that is negative, or that overflows with the alignment.
		{ 64, SIZE_MAX }, { 64, dl::max_request + 1 },
		{ size_t(1) << (8 * sizeof(size_t) - 1), dl::max_request },
		{ size_t(1) << (8 * sizeof(size_t) - 1), 1 },
		{ 4096, dl::max_request - 100 },
	};
	char *brk = current_break();
	for (const auto &c : cases)
		EXPECT_EQ(vexmoor::memalign(c.alignment, c.size), nullptr) << c.alignment << ", " << c.size;
	EXPECT_EQ(current_break(), brk);
	void *p = vexmoor::memalign(64, 100);
	EXPECT_NE(p, nullptr);
	vexmoor::free(p);
	EXPECT_HEAP_SOUND();
}

TEST_F(Heap, MemalignAligns)
{
	void *big = vexmoor::memalign(65536, 65536);
	ASSERT_NE(big, nullptr);
	EXPECT_EQ(addr(big) % 65536, 0u);
	EXPECT_GE(usable(big), 65536u);
	memset(big, 0x5a, 65536);
	EXPECT_HEAP_SOUND();

	std::vector<void *> blocks;
	for (size_t alignment = 1; alignment <= (1u << 20); alignment <<= 1) {
		for (size_t size : { size_t(0), size_t(1), size_t(100), size_t(5000) }) {
			void *p = vexmoor::memalign(alignment, size);
			ASSERT_NE(p, nullptr) << alignment << ", " << size;
			EXPECT_EQ(addr(p) % alignment, 0u) << alignment << ", " << size;
			EXPECT_EQ(addr(p) % ALIGN, 0u);
			EXPECT_GE(usable(p), size);
			// The tail beyond the request went back to the heap.
			EXPECT_LT(dl::chunk_size_of(p), layout::request2size(size) + MINSIZE);
			memset(p, 0x3c, usable(p));
			blocks.push_back(p);
		}
	}
	EXPECT_HEAP_SOUND();
	for (void *p : blocks)
		vexmoor::free(p);
	vexmoor::free(big);
	EXPECT_HEAP_SOUND();
}

TEST_F(Heap, ReallocShrinkKeepsThePointer)
{
	char *p = static_cast<char *>(vexmoor::malloc(1000));
	ASSERT_NE(p, nullptr);
	for (int i = 0; i < 1000; i++)
		p[i] = static_cast<char>(i * 7);
	EXPECT_EQ(vexmoor::realloc(p, 100), p);
	for (int i = 0; i < 100; i++)
		ASSERT_EQ(p[i], static_cast<char>(i * 7));
	EXPECT_LT(dl::chunk_size_of(p), layout::request2size(100) + MINSIZE);
	// Size 0 shrinks to the minimum; the block is not freed.
	EXPECT_EQ(vexmoor::realloc(p, 0), p);
	EXPECT_EQ(dl::chunk_size_of(p), MINSIZE);
	// The minimum chunk still holds the first bytes.
	ASSERT_GE(usable(p), 1u);
	EXPECT_EQ(p[0], 0);
	EXPECT_HEAP_SOUND();
	vexmoor::free(p);
}

TEST_F(Heap, ReallocRefusalKeepsTheBlock)
{
	char *p = static_cast<char *>(vexmoor::realloc(nullptr, 64));
	ASSERT_NE(p, nullptr);
	memset(p, 'k', 64);
	for (size_t size : { size_t(65) << 20, dl::max_request, dl::max_request + 1, SIZE_MAX }) {
		EXPECT_EQ(vexmoor::realloc(p, size), nullptr) << size;
		for (int i = 0; i < 64; i++)
			ASSERT_EQ(p[i], 'k');
	}
	EXPECT_HEAP_SOUND();
	vexmoor::free(p);
}

// Allocates until none comes, at ever smaller sizes, then frees it all.
TEST_F(Heap, ExhaustionAndRecovery)
{
	std::vector<void *> blocks;
	for (size_t size : { size_t(1) << 20, size_t(64) << 10, size_t(4096), size_t(256), size_t(1) }) {
		while (void *p = vexmoor::malloc(size)) {
			blocks.push_back(p);
			ASSERT_LT(blocks.size(), 1000000u);
		}
	}
	// The last growth refused asked for a page: less than that is left.
	unsigned long area = vexmoor::mem_malloc_end() - vexmoor::mem_malloc_start() + 1;
	EXPECT_GT(addr(current_break()) + 4096, vexmoor::mem_malloc_end());
	EXPECT_EQ(vexmoor::malloc(1), nullptr);
	EXPECT_EQ(vexmoor::calloc(4, 4), nullptr);
	EXPECT_EQ(vexmoor::memalign(256, 16), nullptr);
	EXPECT_EQ(vexmoor::realloc(blocks.back(), 4096), nullptr);
	EXPECT_HEAP_SOUND();

	char *brk = current_break();
	for (void *p : blocks)
		vexmoor::free(p);
	EXPECT_EQ(current_break(), brk);
	EXPECT_HEAP_SOUND();

	void *half = vexmoor::malloc(area / 2);
	EXPECT_NE(half, nullptr);
	vexmoor::free(half);
	EXPECT_HEAP_SOUND();
}

// ---------------------------------------------------------------------------
// Random sequences against a shadow model of the live blocks.

class shadow_heap {
public:
	explicit shadow_heap(unsigned seed, size_t budget) : rng(seed), budget(budget)
	{
		// Room for the largest block at any offset, with its slack.
		pattern.resize(pattern_size + max_block + 4096);
		for (auto &b : pattern)
			b = static_cast<unsigned char>(rng());
		zeros.resize(max_block + 4096);
	}

	// Runs ops random operations; may_fail allows none when the area is
	// short (a small area); otherwise every request must be granted.
	void run(unsigned ops, bool may_fail)
	{
		for (unsigned i = 0; i < ops; i++) {
			step(may_fail);
			if (::testing::Test::HasFatalFailure())
				return;
			if (i % 512 == 0) {
				ASSERT_STREQ(nullptr, dl::verify()) << "after op " << i;
			}
		}
		ASSERT_STREQ(nullptr, dl::verify());
	}

	void free_all()
	{
		while (!live.empty())
			release(live.begin()->first);
		ASSERT_STREQ(nullptr, dl::verify());
	}

	unsigned failures = 0;

private:
	static constexpr size_t max_block = 256 << 10;
	static constexpr size_t pattern_size = 1 << 20;

	struct block {
		size_t size;    // usable bytes
		size_t offset;  // where in the pattern its contents start
	};

	std::mt19937 rng;
	size_t budget;
	size_t live_bytes = 0;
	std::map<uintptr_t, block> live;
	std::vector<unsigned char> pattern;
	std::vector<unsigned char> zeros;

	size_t random_size()
	{
		unsigned r = rng() % 100;
		if (r < 55)
			return rng() % 129;
		if (r < 85)
			return 129 + rng() % 2048;
		if (r < 97)
			return 2048 + rng() % 30000;
		return 32768 + rng() % (max_block - 32768);
	}

	uintptr_t pick()
	{
		std::uniform_int_distribution<uintptr_t> where(live.begin()->first, live.rbegin()->first);
		return live.lower_bound(where(rng))->first;
	}

	void fill(void *p, block &b)
	{
		b.offset = rng() % pattern_size;
		memcpy(p, &pattern[b.offset], b.size);
	}

	void check_contents(uintptr_t p, size_t bytes, size_t offset)
	{
		ASSERT_EQ(memcmp(reinterpret_cast<void *>(p), &pattern[offset], bytes), 0)
			<< "contents of the block at " << std::hex << p << " changed";
	}

	// Enters a block the heap just handed out, after checking that it
	// lies apart from every other and is aligned.
	void admit(void *mem, size_t request, size_t alignment, bool zeroed)
	{
		uintptr_t p = addr(mem);
		block b{ usable(mem), 0 };
		ASSERT_EQ(p % alignment, 0u) << "request " << request;
		ASSERT_GE(b.size, request);
		ASSERT_LT(b.size, layout::request2size(request) + MINSIZE);
		auto next = live.lower_bound(p);
		if (next != live.end()) {
			ASSERT_LE(p + b.size, next->first) << "overlaps the next block";
		}
		if (next != live.begin()) {
			auto prev = std::prev(next);
			ASSERT_LE(prev->first + prev->second.size, p) << "overlaps the previous block";
		}
		if (zeroed) {
			ASSERT_EQ(memcmp(mem, zeros.data(), b.size), 0) << "calloc memory not zero";
		}
		fill(mem, b);
		live[p] = b;
		live_bytes += b.size;
	}

	void release(uintptr_t p)
	{
		block b = live[p];
		check_contents(p, b.size, b.offset);
		live.erase(p);
		live_bytes -= b.size;
		vexmoor::free(reinterpret_cast<void *>(p));
	}

	void expect_granted(bool may_fail)
	{
		if (!may_fail)
			ADD_FAILURE() << "none with " << live_bytes << " bytes live";
		failures++;
	}

	void step(bool may_fail)
	{
		unsigned op = rng() % 100;
		size_t request = random_size();

		// The budget keeps a large area from running out, so that a none
		// there is a fault.
		while (!live.empty() && (op < 30 || live_bytes + request > budget)) {
			release(pick());
			if (op < 30)
				return;
		}

		if (op < 55) {
			void *p = vexmoor::malloc(request);
			if (!p)
				return expect_granted(may_fail);
			admit(p, request, ALIGN, false);
		} else if (op < 65) {
			size_t n = 1 + rng() % 8;
			size_t each = request / n;
			void *p = vexmoor::calloc(n, each);
			if (!p)
				return expect_granted(may_fail);
			admit(p, n * each, ALIGN, true);
		} else if (op < 75) {
			size_t alignment = size_t(16) << (rng() % (rng() % 8 ? 8 : 13));
			void *p = vexmoor::memalign(alignment, request);
			if (!p)
				return expect_granted(may_fail);
			admit(p, request, alignment, false);
		} else {
			if (live.empty() || rng() % 16 == 0) {
				void *p = vexmoor::realloc(nullptr, request);
				if (!p)
					return expect_granted(may_fail);
				admit(p, request, ALIGN, false);
				return;
			}
			uintptr_t old = pick();
			block b = live[old];
			// Half the time a small change, as for a growing buffer.
			if (rng() % 2)
				request = std::min(max_block, b.size + rng() % 256 - (b.size > 128 ? 128 : 0));
			void *p = vexmoor::realloc(reinterpret_cast<void *>(old), request);
			if (!p) {
				// The old block stays valid and unchanged.
				check_contents(old, b.size, b.offset);
				return expect_granted(may_fail);
			}
			size_t kept = std::min(b.size, request);
			check_contents(addr(p), kept, b.offset);
			live.erase(old);
			live_bytes -= b.size;
			admit(p, request, ALIGN, false);
		}
	}
};

TEST_F(HeapRandom, AgainstShadowModel)
{
	for (unsigned seed : { 1u, 2u, 3u, 4u }) {
		SCOPED_TRACE("seed " + std::to_string(seed));
		shadow_heap h(seed, 24 << 20);
		h.run(25000, false);
		if (HasFatalFailure())
			return;
		h.free_all();
		EXPECT_EQ(h.failures, 0u);
	}
}

// In a small area the heap runs out again and again; every none must leave
// it sound, and the blocks of a refused realloc intact.
TEST_F(HeapRandom, AgainstShadowModelInASmallArea)
{
	EXPECT_EXIT(
		{
			void *area = mmap(nullptr, 512 << 10, PROT_READ | PROT_WRITE,
					  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
			vexmoor::mem_malloc_init(area, static_cast<char *>(area) + (512 << 10) - 1);
			shadow_heap h(7, SIZE_MAX);
			h.run(20000, true);
			bool ran_out = h.failures > 100;
			h.free_all();
			if (::testing::Test::HasFailure() || !ran_out)
				_exit(1);
			// All merged back: the area holds a large block again.
			_exit(vexmoor::malloc(256 << 10) ? 0 : 1);
		},
		::testing::ExitedWithCode(0), "");
}

} // namespace
