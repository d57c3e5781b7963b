// The heap's chunk layout and bin index rules, shared by the allocator and
// the code that checks it. Not an interface for the rest of the loader: use
// malloc.h.
#pragma once

#include <limits>

#include "types.h"

namespace vexmoor::dlmalloc {

// A chunk of a heap whose size word is SizeSz bytes: 4 on the board, 8 in
// the simulation. An allocated chunk costs one size word; a free one keeps
// its size at its end as well and its two list links in its body, so the
// smallest chunk holds four words and chunks are aligned to two.
template <size_t SizeSz>
struct chunk_layout {
	static constexpr size_t size_sz = SizeSz;
	static constexpr size_t alignment = 2 * SizeSz;
	static constexpr size_t align_mask = alignment - 1;
	static constexpr size_t minsize = 4 * SizeSz;

	// Requests up to max_request (checked by the caller) cannot overflow
	// here: the sum stays below twice the largest signed size.
	static constexpr size_t request2size(size_t req)
	{
		size_t sz = (req + size_sz + align_mask) & ~align_mask;
		return sz < minsize ? minsize : sz;
	}
};

using layout = chunk_layout<sizeof(size_t)>;

// Anything above the largest signed size is a negative number passed by
// mistake and is refused.
constexpr size_t max_request = static_cast<size_t>(std::numeric_limits<ssize_t>::max());

constexpr unsigned NBINS = 128;
constexpr unsigned BINBLOCKWIDTH = 4;
constexpr size_t SMALLBIN_WIDTH = 8;
constexpr size_t MAX_SMALLBIN_SIZE = 512 - SMALLBIN_WIDTH;

// Exact bins of 8 bytes below 512, then bins spaced logarithmically; the
// index is computed from the size alone, the same on every layout.
constexpr unsigned bin_index(size_t sz)
{
	size_t blocks = sz >> 9;

	if (blocks == 0)
		return static_cast<unsigned>(sz >> 3);
	if (blocks <= 4)
		return static_cast<unsigned>(56 + (sz >> 6));
	if (blocks <= 20)
		return static_cast<unsigned>(91 + (sz >> 9));
	if (blocks <= 84)
		return static_cast<unsigned>(110 + (sz >> 12));
	if (blocks <= 340)
		return static_cast<unsigned>(119 + (sz >> 15));
	if (blocks <= 1364)
		return static_cast<unsigned>(124 + (sz >> 18));
	return 126;
}

// The size of the chunk that holds the allocated block mem.
size_t chunk_size_of(const void *mem);

// Forgets every chunk: the heap starts again from the next sbrk. Called when
// a malloc area is set.
void reset();

#ifdef VEXMOOR_SIM
// Walks the heap and the bins and checks their rules; nullptr when they
// hold, otherwise what is broken.
const char *verify();
// The bytes of the chunks in use (sizes and overhead included); 0 for a
// heap with a gap, which cannot be walked.
size_t in_use();
#endif

} // namespace vexmoor::dlmalloc
