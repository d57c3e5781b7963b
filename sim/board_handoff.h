// The simulated board's end at a hand-off (sim/board_handoff.cpp).
#pragma once

#include "sim/handoff.h"

namespace sim {

// Prints the hand-off line, writes the record of --handoff and ends the
// run with exit_handoff.
[[noreturn]] void board_handoff(const handoff_state &s);

} // namespace sim
