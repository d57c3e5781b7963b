// Unit test entry: gives the loader's heap a malloc area of its own before
// any test runs, as the start code does on the board, and registers the
// platform bus and the global device as the first start-up levels do. A
// process that ends in the middle of a test fails it (see below).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver.h"
#include "globalvar.h"
#include "malloc.h"

namespace {
constexpr size_t test_malloc_size = 64u << 20;

// A test whose process ends while it runs (the simulated board's end of a
// run when a wait for a key finds no input, a stray exit) would leave
// CTest an exit status of 0 with nothing asserted after that point: such
// an end becomes a failure. The processes of death tests are left to end
// as their statements make them.
std::string running_test;
pid_t test_pid;
bool death_test_child;

class running_test_listener : public ::testing::EmptyTestEventListener {
	void OnTestStart(const ::testing::TestInfo &info) override
	{
		running_test = std::string(info.test_suite_name()) + "." + info.name();
	}
	void OnTestEnd(const ::testing::TestInfo &) override { running_test.clear(); }
};

} // namespace

extern "C" [[noreturn]] void __real__exit(int status);
extern "C" [[noreturn]] void __real__Exit(int status);

static void refuse_end_in_a_test(int status)
{
	if (running_test.empty() || death_test_child || getpid() != test_pid)
		return;
	std::fprintf(stderr, "%s: the process ended with status %d in the middle of the test\n",
		     running_test.c_str(), status);
	std::fflush(stderr);
	__real__Exit(1);
}

extern "C" [[noreturn]] void __wrap__exit(int status)
{
	refuse_end_in_a_test(status);
	__real__exit(status);
}

extern "C" [[noreturn]] void __wrap__Exit(int status)
{
	refuse_end_in_a_test(status);
	__real__Exit(status);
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
	test_pid = getpid();
	for (int i = 1; i < argc; i++)
		if (!std::strncmp(argv[i], "--gtest_internal_run_death_test", 31))
			death_test_child = true;
	std::atexit([] { refuse_end_in_a_test(0); });
	::testing::InitGoogleTest(&argc, argv);
	::testing::UnitTest::GetInstance()->listeners().Append(new running_test_listener);
	return RUN_ALL_TESTS();
}
