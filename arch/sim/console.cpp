// The console layer's hints in the simulation: the simulated terminal ends a
// run whose input is used up, or waits for a key without using the
// processor; a poll for Ctrl-C lets simulated time pass: about what a poll
// of the UART costs the board's core, so that a loop that only polls still
// reaches the next key, while a card transfer between two polls is not
// charged for them.

#include "console.h"
#include "sim/console.h"
#include "sim/time.h"

namespace vexmoor {

void arch_console_idle()
{
	sim::console_idle();
}

namespace {

constexpr uint64_t console_poll_ns = 1000;

} // namespace

void arch_console_poll()
{
	sim::time_advance_to(sim::now_ns() + console_poll_ns);
	sim::console_tick();
}

} // namespace vexmoor
