// Coverage builds only: the simulated board's processes end with _exit and
// _Exit (a run that is over, a reset, a fault), which skip the counters'
// write-out at exit. Linked with --wrap, both write the counters first.
#include <cstdlib>
#include <unistd.h>

extern "C" void __gcov_dump();
extern "C" [[noreturn]] void __real__exit(int status);
extern "C" [[noreturn]] void __real__Exit(int status);

extern "C" [[noreturn]] void __wrap__exit(int status)
{
	__gcov_dump();
	__real__exit(status);
}

extern "C" [[noreturn]] void __wrap__Exit(int status)
{
	__gcov_dump();
	__real__Exit(status);
}
