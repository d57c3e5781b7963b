// Linked into every fuzz target: the console layer's two hints to the
// simulated board. The simulator's terminal ends the process with status 0
// when the loader waits for a key after its input has ended, which here
// would end the fuzzer without a word; the targets' console (fuzz_support.h)
// brings its keys with its own clock, so neither hint has anything to do.
extern "C" void __wrap__ZN7vexmoor17arch_console_idleEv() {}
extern "C" void __wrap__ZN7vexmoor17arch_console_pollEv() {}
