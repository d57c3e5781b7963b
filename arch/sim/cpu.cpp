// The processor side of the simulation: the CP15 operations have nothing
// to act on, so they only keep the state the loader has asked for; the
// loader's image is a notional one at its link address with the sizes of
// the simulator's own program.

#include "arch/sim/sim_entry.h"
#include "cache.h"
#include "common.h"

// Set by the host's linker around the program's code, initialised data
// (the start of which the C library marks) and zero-initialised data.
extern "C" char __executable_start[], etext[], __data_start[], edata[], __bss_start[], end[];

namespace vexmoor {

namespace {

// As the start code leaves them: the reset vector turns the instruction
// cache on, the early MMU set-up turns MMU and data cache on, interrupts
// are masked from reset on.
constinit sim_cpu_state cpu = {
	.mmu_on = true, .icache_on = true, .dcache_on = true, .irqs_masked = true, .big_endian = false};

unsigned long size_between(const char *first, const char *last)
{
	return static_cast<unsigned long>(last - first);
}

} // namespace

const sim_cpu_state &sim_cpu()
{
	return cpu;
}

void sim_cpu_toggle_big_endian()
{
	cpu.big_endian = !cpu.big_endian;
}

void mmu_disable()
{
	cpu.mmu_on = false;
	cpu.dcache_on = false;
}

void arch_shutdown()
{
	mmu_disable();
	cpu.irqs_masked = true;
}

// The simulated board's memory is the host's: there is no mapping to make
// and its caches always agree with memory.
void mmu_early_enable(u32 membase, u32 memsize, u32 ttb)
{
	cpu.mmu_on = true;
	cpu.dcache_on = true;
}

void arm_early_mmu_cache_flush() {}
void arm_early_mmu_cache_invalidate() {}
void dma_flush_range(unsigned long start, unsigned long end) {}

image_layout arch_image_layout()
{
	image_layout layout;
	layout.stext = VEXMOOR_TEXT_BASE;
	layout.etext = layout.stext + size_between(__executable_start, etext);
	layout.sdata = round_up(layout.etext, 8ul);
	layout.edata = layout.sdata + size_between(__data_start, edata);
	layout.bss_start = round_up(layout.edata, 8ul);
	layout.bss_stop = layout.bss_start + size_between(__bss_start, end);
	return layout;
}

} // namespace vexmoor
