// A console for unit tests: what the loader prints is collected in a string
// the test can look at.
#pragma once

#include <string>

namespace test {

// Registers the capture console on first use and empties the capture.
void capture_start();
// Everything printed since capture_start(), with the consoles' CR LF line
// ends turned back into LF.
std::string captured();
// The bytes as the consoles received them.
std::string captured_raw();

} // namespace test
