// The heap in the sanitizer build: the address checker sees the loader's own
// blocks, so a write past a block, a read of a freed block or of the redzone
// behind it ends the program with a report that names the block. Skipped
// in the build without the checker, where nothing is poisoned.
#include <gtest/gtest.h>

#include <cstring>

#include "common/dlmalloc.h"
#include "heap_poison.h"
#include "malloc.h"

namespace {

namespace dl = vexmoor::dlmalloc;

// Touches a byte through a pointer the compiler cannot see through, so
// the access stays in the program.
void write_byte(char *p, size_t at)
{
	volatile char *v = p;
	v[at] = 'x';
}

char read_byte(const char *p, size_t at)
{
	const volatile char *v = p;
	return v[at];
}

class HeapPoison : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (!vexmoor::heap_poisoning)
			GTEST_SKIP() << "built without the address checker";
		GTEST_FLAG_SET(death_test_style, "threadsafe");
	}
};

TEST_F(HeapPoison, EveryRequestedByteIsUsable)
{
	// Sizes that end inside a granule, on one, and fill a whole chunk.
	for (size_t n : {1u, 7u, 8u, 13u, 16u, 24u, 100u, 4096u}) {
		char *p = static_cast<char *>(vexmoor::malloc(n));
		ASSERT_NE(p, nullptr);
		memset(p, 'a', n);
		EXPECT_EQ(read_byte(p, n - 1), 'a');
		char *q = static_cast<char *>(vexmoor::realloc(p, n + 50));
		ASSERT_NE(q, nullptr);
		memset(q + n, 'b', 50);
		EXPECT_EQ(read_byte(q, 0), 'a');
		char *z = static_cast<char *>(vexmoor::calloc(n, 1));
		char *m = static_cast<char *>(vexmoor::memalign(256, n));
		ASSERT_TRUE(z && m);
		EXPECT_EQ(read_byte(z, n - 1), 0);
		memset(m, 'm', n);
		vexmoor::free(q);
		vexmoor::free(z);
		vexmoor::free(m);
	}
	EXPECT_STREQ(nullptr, dl::verify());
}

TEST_F(HeapPoison, WriteOneBytePastABlockIsCaught)
{
	EXPECT_DEATH(
		{
			char *p = static_cast<char *>(vexmoor::malloc(13));
			memset(p, 'a', 13);
			write_byte(p, 13);
		},
		"loader heap: write of 1 bytes at 0x[0-9a-f]+, 0 bytes past the end of the 13-byte block");
}

// Without a redzone, a block that fills its chunk exactly: the byte after
// it is the next chunk's header, poisoned as well.
TEST_F(HeapPoison, WritePastAFullChunkIsCaught)
{
	EXPECT_DEATH(
		{
			dl::set_redzone(0);
			const size_t n = dl::chunk_size_of(vexmoor::malloc(1)) - dl::layout::size_sz;
			char *p = static_cast<char *>(vexmoor::malloc(n));
			write_byte(p, n);
		},
		"use-after-poison");
}

TEST_F(HeapPoison, ReadInTheRedzoneIsCaught)
{
	EXPECT_DEATH(
		{
			char *p = static_cast<char *>(vexmoor::malloc(32));
			read_byte(p, 40);
		},
		"loader heap: read of 1 bytes at 0x[0-9a-f]+, 8 bytes past the end of the 32-byte block");
}

TEST_F(HeapPoison, ReadOfAFreedBlockIsCaught)
{
	EXPECT_DEATH(
		{
			char *p = static_cast<char *>(vexmoor::malloc(64));
			void *guard = vexmoor::malloc(16);
			memset(p, 'a', 64);
			vexmoor::free(p);
			read_byte(p, 10);
			vexmoor::free(guard);
		},
		"loader heap: read of 1 bytes at 0x[0-9a-f]+ inside a free chunk");
}

// Freed into the top, a block is as unusable as a binned one.
TEST_F(HeapPoison, ReadOfABlockFreedIntoTheTopIsCaught)
{
	EXPECT_DEATH(
		{
			char *p = static_cast<char *>(vexmoor::malloc(64));
			vexmoor::free(p);
			read_byte(p, 0);
		},
		"loader heap: read of 1 bytes at 0x[0-9a-f]+ inside a free chunk");
}

// What realloc gives back beyond the new size, shrinking, is unusable.
TEST_F(HeapPoison, ShrunkBlockEndsWhereAsked)
{
	EXPECT_DEATH(
		{
			char *p = static_cast<char *>(vexmoor::malloc(1000));
			memset(p, 'a', 1000);
			char *q = static_cast<char *>(vexmoor::realloc(p, 100));
			write_byte(q, 100);
		},
		"0 bytes past the end of the 100-byte block");
}

TEST_F(HeapPoison, RedzoneLiesBehindEveryBlock)
{
	const size_t old = dl::set_redzone(16);
	// 24 bytes fill a chunk of the simulation's layout exactly; with the
	// redzone the chunk holds 16 more bytes.
	void *p = vexmoor::malloc(24);
	EXPECT_EQ(dl::chunk_size_of(p), dl::layout::request2size(24 + 16));
	vexmoor::free(p);
	dl::set_redzone(0);
	p = vexmoor::malloc(24);
	EXPECT_EQ(dl::chunk_size_of(p), dl::layout::request2size(24));
	vexmoor::free(p);
	dl::set_redzone(old);
	EXPECT_STREQ(nullptr, dl::verify());
}

} // namespace
