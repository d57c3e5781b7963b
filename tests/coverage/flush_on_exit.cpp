// Coverage builds only: the simulated board's processes end with _exit and
// _Exit (a run that is over, a reset, a fault), which skip the counters'
// write-out at exit, or die of the signal that ended the run from outside
// (the terminal tests close their tmux session: SIGHUP), raised again by
// the board's handler. Linked with --wrap, all three write the counters
// first.
#include <csignal>
#include <cstdlib>
#include <unistd.h>

extern "C" void __gcov_dump();
extern "C" [[noreturn]] void __real__exit(int status);
extern "C" [[noreturn]] void __real__Exit(int status);
extern "C" int __real_raise(int sig);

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

extern "C" int __wrap_raise(int sig)
{
	__gcov_dump();
	return __real_raise(sig);
}
