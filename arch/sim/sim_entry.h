// Where the simulated board enters the loader, and what the simulation
// keeps of the processor's state.
#pragma once

namespace vexmoor {

// What the board's start code does once the image runs at its link
// address: the memory layout from the SDRAM the reset vector names, the
// malloc area, then the start-up levels. Never returns.
[[noreturn]] void sim_start();

// The processor state the loader has set through CP15 and the status
// register, as far as the simulation keeps it.
struct sim_cpu_state {
	bool mmu_on;
	bool dcache_on;
	bool irqs_masked;
};
const sim_cpu_state &sim_cpu();

} // namespace vexmoor
