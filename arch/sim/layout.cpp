// The memory layout the board's start code makes of the SDRAM it is given:
// stack at the top, translation table below it, the heap below the image.

#include "arch/sim/sim_entry.h"
#include "common.h"

namespace vexmoor {

namespace {

constexpr unsigned long SZ_16K = 0x4000;
constexpr unsigned long SZ_32K = 0x8000;
constexpr unsigned long MALLOC_SIZE = 0x800000;

} // namespace

sim_start_layout sim_layout(unsigned long membase, unsigned long memsize)
{
	sim_start_layout layout;
	unsigned long endmem = membase + memsize;

	// The stack takes the top 32 KiB; the translation table lies below it
	// on a 16 KiB boundary.
	layout.stack_top = endmem;
	layout.ttb = round_down(endmem - SZ_32K, SZ_16K) - SZ_16K;

	// The heap ends below the image when the image lies in SDRAM, else at
	// the translation table.
	unsigned long end = layout.ttb;
	if (membase <= VEXMOOR_TEXT_BASE && VEXMOOR_TEXT_BASE <= endmem)
		end = VEXMOOR_TEXT_BASE;
	layout.malloc_start = end - membase > MALLOC_SIZE ? end - MALLOC_SIZE : membase;
	layout.malloc_end = end - 1;
	return layout;
}

} // namespace vexmoor
