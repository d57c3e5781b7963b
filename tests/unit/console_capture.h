// A console for unit tests: what the loader prints is collected in a string
// the test can look at, and keys the test types are there for the loader
// to read.
#pragma once

#include <cstdint>
#include <string>

namespace test {

// Registers the capture console on first use and empties the capture.
void capture_start();
// Everything printed since capture_start(), with the consoles' CR LF line
// ends turned back into LF.
std::string captured();
// The bytes as the consoles received them.
std::string captured_raw();

// Keys for the loader: getc() takes them in order, tstc() is true while
// one is due. Keys typed "at" a time are due only once the test clock has
// reached it; without a time they are due at once.
void type_keys(const std::string &keys);
void type_keys_at(uint64_t at_ns, const std::string &keys);
void clear_keys();
size_t keys_left();

// Installs a clock for the loader that moves on by one microsecond every
// time it is read, so that every wait ends without taking wall time.
void use_test_clock();
// The test clock's time in nanoseconds, without moving it on.
uint64_t test_clock_ns();

} // namespace test
