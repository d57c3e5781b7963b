// A full heap for the tests of out-of-memory paths: while a heap_squeeze
// lives, the loader's heap has one free block of about `room` bytes and
// nothing else, so that a checked allocation beyond it fails as it would on
// a board whose heap a script has filled. The bytes in use are measured
// with the heap's own walk, so that a test can tell that a failed operation
// gave back everything it took.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "common/dlmalloc.h"
#include "malloc.h"

namespace test {

class heap_squeeze {
public:
	explicit heap_squeeze(size_t room)
	{
		// The room is taken first so that the filling lies around it;
		// freed last, it is the one block left.
		void *reserve = room ? vexmoor::malloc(room) : nullptr;
		EXPECT_TRUE(reserve || !room);
		for (size_t size = size_t(1) << 24; size >= 1; size /= 2)
			while (void *p = vexmoor::malloc(size))
				filling.push_back(p);
		vexmoor::free(reserve);
	}
	heap_squeeze(const heap_squeeze &) = delete;
	heap_squeeze &operator=(const heap_squeeze &) = delete;
	~heap_squeeze()
	{
		for (void *p : filling)
			vexmoor::free(p);
	}

private:
	std::vector<void *> filling; // host memory: the loader's heap is full
};

// The bytes of the loader's heap in use, sizes and overhead included.
inline size_t heap_in_use()
{
	return vexmoor::dlmalloc::in_use();
}

} // namespace test
