// Where the simulated board enters the loader, and what the simulation
// keeps of the processor's state.
#pragma once

namespace vexmoor {

// What the board's start code does once the image runs at its link
// address: the memory layout from the SDRAM the reset vector names, the
// malloc area, then the start-up levels. Never returns.
[[noreturn]] void sim_start();

// The memory layout the start code makes of the SDRAM it is given.
struct sim_start_layout {
	unsigned long stack_top;        // end of SDRAM; the stack is the 32 KiB below
	unsigned long ttb;              // the 16 KiB translation table
	unsigned long malloc_start;     // the malloc area, end inclusive
	unsigned long malloc_end;
};
sim_start_layout sim_layout(unsigned long membase, unsigned long memsize);

// The processor state the loader has set through CP15 and the status
// register, as far as the simulation keeps it.
struct sim_cpu_state {
	bool mmu_on;
	bool icache_on;
	bool dcache_on;
	bool irqs_masked;
	bool big_endian;
};
sim_cpu_state sim_cpu();
// The CP15 B bit, toggled by a hand-off to a big-endian kernel.
void sim_cpu_toggle_big_endian();

} // namespace vexmoor
