// The loader's start in the simulation: the layout the board's start code
// sets up after relocation, from the SDRAM the reset vector passes on.

#include "arch/sim/sim_entry.h"
#include "common.h"
#include "malloc.h"

namespace vexmoor {

namespace {

// What the board's reset vector passes: the SDRAM it assumes, not what is
// fitted (the board finds that out later).
constexpr unsigned long SIM_MEMBASE = 0x40000000;
constexpr unsigned long SIM_MEMSIZE = 0x8000000;

constexpr unsigned long SZ_16K = 0x4000;
constexpr unsigned long SZ_32K = 0x8000;
constexpr unsigned long MALLOC_SIZE = 0x800000;

} // namespace

void sim_start()
{
	unsigned long membase = SIM_MEMBASE;
	unsigned long endmem = membase + SIM_MEMSIZE;

	// The stack takes the top 32 KiB; the 16 KiB translation table lies
	// below it on a 16 KiB boundary.
	unsigned long ttb = round_down(endmem - SZ_32K, SZ_16K) - SZ_16K;
	arm_stack_top = endmem;

	// The heap ends below the image when the image lies in SDRAM.
	unsigned long malloc_end = ttb;
	if (membase <= VEXMOOR_TEXT_BASE && VEXMOOR_TEXT_BASE <= endmem)
		malloc_end = VEXMOOR_TEXT_BASE;
	unsigned long malloc_start = membase;
	if (malloc_end - membase > MALLOC_SIZE)
		malloc_start = malloc_end - MALLOC_SIZE;
	mem_malloc_init(reinterpret_cast<void *>(malloc_start), reinterpret_cast<void *>(malloc_end - 1));

	start_vexmoor();
}

} // namespace vexmoor
