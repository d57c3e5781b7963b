// Unit test entry: gives the loader's heap a malloc area of its own before
// any test runs, as the start code does on the board.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "malloc.h"

namespace {
constexpr size_t test_malloc_size = 64u << 20;
}

int main(int argc, char **argv)
{
	void *area = mmap(nullptr, test_malloc_size, PROT_READ | PROT_WRITE,
			  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (area == MAP_FAILED)
		return 2;
	vexmoor::mem_malloc_init(area, static_cast<char *>(area) + test_malloc_size - 1);
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
