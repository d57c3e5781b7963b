// The simulated board's time (sim/time.cpp; the emulated board has its own,
// emu/time.cpp): simulated, advanced by polls of the timer, when input is
// not a terminal, real otherwise.
#pragma once

#include <cstdint>

namespace sim {

uint64_t now_ns();
// Called by the timer model on every read of its count: in simulated time
// each poll moves time on by one quantum.
void time_poll();
// Moves time on to ns at least (simulated time only): the loader waits
// for something that comes at a known time.
void time_advance_to(uint64_t ns);

} // namespace sim
