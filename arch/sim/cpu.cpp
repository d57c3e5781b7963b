// The processor side of the simulation: the coprocessor's registers keep
// what the loader writes (so the MMU code builds its tables in the
// simulated SDRAM as on the board), and the identification registers read
// as the board's ARM926EJ-S under the emulator does; the cache operations
// have nothing to act on. The loader's image is a notional one at its link
// address with the sizes of the simulator's own program.

#include "arch/sim/sim_entry.h"
#include "cache.h"
#include "common.h"
#include "cp15.h"

// Set by the host's linker around the program's code, initialised data
// (the start of which the C library marks) and zero-initialised data.
extern "C" char __executable_start[], etext[], __data_start[], edata[], __bss_start[], end[];

namespace vexmoor {

namespace {

// As the board's start code leaves the control register: the reset code
// turns alignment checking and the instruction cache on (the core holds
// some bits at one), the early MMU set-up turns MMU and caches on.
constexpr u32 CR_AFTER_START = 0x0009507f;
constexpr u32 ARM926_MAIN_ID = 0x41069265;
constexpr u32 ARM926_CACHE_TYPE = 0x1dd20d2;

struct cp15_state {
	u32 cr;
	u32 ttbr;
	u32 dacr;
	bool irqs_masked;
};

constinit cp15_state cp15 = {.cr = CR_AFTER_START, .ttbr = 0, .dacr = 0, .irqs_masked = true};

// A vector block of the board's size; nothing in the simulation jumps to it.
constexpr u8 vector_block[0x38] = {};

unsigned long size_between(const char *first, const char *last)
{
	return static_cast<unsigned long>(last - first);
}

void sim_range(unsigned long start, unsigned long end) {}
void sim_nothing() {}

void sim_mmu_cache_on()
{
	cp15.cr |= CR_I | CR_RR | CR_P | CR_D | CR_M | CR_C | CR_W;
}

void sim_mmu_cache_off()
{
	cp15.cr &= ~(CR_M | CR_C | CR_W);
}

} // namespace

constinit const struct cache_fns *cache_fns = nullptr;

constinit const struct cache_fns cache_fns_armv5 = {
	.dma_clean_range = sim_range,
	.dma_flush_range = sim_range,
	.dma_inv_range = sim_range,
	.mmu_cache_on = sim_mmu_cache_on,
	.mmu_cache_off = sim_mmu_cache_off,
	.mmu_cache_flush = sim_nothing,
};

int arm_set_cache_functions()
{
	cache_fns = &cache_fns_armv5;
	return 0;
}

u32 get_cr() { return cp15.cr; }
void set_cr(u32 val) { cp15.cr = val; }
u32 get_ttbr() { return cp15.ttbr; }
void set_ttbr(u32 val) { cp15.ttbr = val; }
void set_domain(u32 val) { cp15.dacr = val; }
void tlb_invalidate() {}
void drain_write_buffer() {}
u32 read_cpuid_id() { return ARM926_MAIN_ID; }
u32 read_cpuid_cachetype() { return ARM926_CACHE_TYPE; }
u32 read_cpuid_mmfr0() { return 0; }

std::span<const u8> exception_vector_block()
{
	return vector_block;
}

sim_cpu_state sim_cpu()
{
	return {.mmu_on = (cp15.cr & CR_M) != 0, .icache_on = (cp15.cr & CR_I) != 0,
		.dcache_on = (cp15.cr & CR_C) != 0, .irqs_masked = cp15.irqs_masked,
		.big_endian = (cp15.cr & CR_B) != 0};
}

void sim_cpu_toggle_big_endian()
{
	cp15.cr ^= CR_B;
}

void mmu_disable()
{
	sim_mmu_cache_off();
}

void arch_shutdown()
{
	mmu_disable();
	cp15.irqs_masked = true;
}

void arm_early_mmu_cache_flush() {}
void arm_early_mmu_cache_invalidate() {}
void dma_flush_range(unsigned long start, unsigned long end) {}
void dma_clean_range(unsigned long start, unsigned long end) {}
void dma_inv_range(unsigned long start, unsigned long end) {}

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
