// The loader's start in the simulation: what the board's start code does once
// the image runs at its link address, with the SDRAM the reset vector names.

#include "arch/sim/sim_entry.h"
#include "cache.h"
#include "common.h"
#include "malloc.h"

namespace vexmoor {

namespace {

// What the board's reset vector passes: the SDRAM it assumes, not what is
// fitted (the board finds that out later).
constexpr unsigned long SIM_MEMBASE = 0x40000000;
constexpr unsigned long SIM_MEMSIZE = 0x8000000;

} // namespace

void sim_start()
{
	sim_start_layout layout = sim_layout(SIM_MEMBASE, SIM_MEMSIZE);
	arm_stack_top = layout.stack_top;
	mmu_early_enable(SIM_MEMBASE, SIM_MEMSIZE, static_cast<u32>(layout.ttb));
	mem_malloc_init(reinterpret_cast<void *>(layout.malloc_start),
			reinterpret_cast<void *>(layout.malloc_end));
	start_vexmoor();
}

} // namespace vexmoor
