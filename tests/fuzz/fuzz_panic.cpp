// Linked into every fuzz target: a panic of the loader (out of memory, a
// list used wrongly) ends in reset_cpu, whose register write the simulated
// board reports as an access with nothing behind it and ends the process
// without a trace. Wrapped here, it aborts instead, so that the fuzzer keeps
// the input and the stack that led there.
#include <cstdio>
#include <cstdlib>

extern "C" [[noreturn]] void __wrap__ZN7vexmoor9reset_cpuEm(unsigned long)
{
	fprintf(stderr, "the loader panicked (reset_cpu)\n");
	abort();
}
