// The console layer's idle hint in the simulation: the simulated terminal
// ends a run whose input is used up, or waits for a key without using the
// processor.

#include "console.h"
#include "sim/sim.h"

namespace vexmoor {

void arch_console_idle()
{
	sim::console_idle();
}

} // namespace vexmoor
