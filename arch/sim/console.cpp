// The console layer's hints in the simulation: the simulated terminal ends a
// run whose input is used up, or waits for a key without using the
// processor; a poll for Ctrl-C lets simulated time pass.

#include "console.h"
#include "sim/console.h"
#include "sim/time.h"

namespace vexmoor {

void arch_console_idle()
{
	sim::console_idle();
}

void arch_console_poll()
{
	sim::time_poll();
	sim::console_tick();
}

} // namespace vexmoor
