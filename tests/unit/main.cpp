// Unit test entry: gives the loader's heap a malloc area of its own before
// any test runs, as the start code does on the board, and registers the
// platform bus and the global device as the first start-up levels do.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "driver.h"
#include "globalvar.h"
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
	// What the first start-up levels provide to everything else: the
	// platform bus and the global variables' device.
	if (vexmoor::platform_init() || vexmoor::register_device(&vexmoor::global_device))
		return 2;
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
