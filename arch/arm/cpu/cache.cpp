// Cache and MMU maintenance of the ARM926EJ-S through coprocessor 15, and the
// processor's part of the shutdown before control passes to another
// program. The core has no outer cache.

#include "cache.h"
#include "common.h"

namespace vexmoor {

// CP15 control register
constexpr u32 CR_M = 1 << 0; // MMU
constexpr u32 CR_C = 1 << 2; // data cache
constexpr u32 CR_W = 1 << 3; // write buffer

constexpr u32 PSR_I = 1 << 7;

constexpr unsigned long CACHE_LINE_SIZE = 32;

static u32 get_cr()
{
	u32 val;

	asm volatile("mrc p15, 0, %0, c1, c0, 0" : "=r"(val));
	return val;
}

static void set_cr(u32 val)
{
	asm volatile("mcr p15, 0, %0, c1, c0, 0" : : "r"(val) : "memory");
}

// Repeats the test, clean and invalidate operation until no dirty line is
// left: the core reports that in the Z flag.
static void clean_invalidate_dcache()
{
	asm volatile("1: mrc p15, 0, APSR_nzcv, c7, c14, 3\n"
		     "   bne 1b"
		     :
		     :
		     : "cc", "memory");
}

static void invalidate_icache()
{
	asm volatile("mcr p15, 0, %0, c7, c5, 0" : : "r"(0) : "memory");
}

static void invalidate_dcache()
{
	asm volatile("mcr p15, 0, %0, c7, c6, 0" : : "r"(0) : "memory");
}

static void invalidate_caches()
{
	asm volatile("mcr p15, 0, %0, c7, c7, 0" : : "r"(0) : "memory");
}

static void drain_write_buffer()
{
	asm volatile("mcr p15, 0, %0, c7, c10, 4" : : "r"(0) : "memory");
}

static void invalidate_tlbs()
{
	asm volatile("mcr p15, 0, %0, c8, c7, 0" : : "r"(0) : "memory");
}

void arm_early_mmu_cache_flush()
{
	clean_invalidate_dcache();
	invalidate_icache();
	drain_write_buffer();
}

void arm_early_mmu_cache_invalidate()
{
	invalidate_dcache();
}

void dma_flush_range(unsigned long start, unsigned long end)
{
	if (end <= start)
		return;

	// Counted in lines, so that a range ending at the top of the address
	// space cannot wrap the loop.
	unsigned long addr = start & ~(CACHE_LINE_SIZE - 1);
	unsigned long lines = (end - addr - 1) / CACHE_LINE_SIZE + 1;

	for (; lines; lines--, addr += CACHE_LINE_SIZE)
		asm volatile("mcr p15, 0, %0, c7, c14, 1" : : "r"(addr) : "memory");
	drain_write_buffer();
}

// The loader runs with the MMU and the data cache off until the translation
// table code exists; the arguments describe where that table will go.
void mmu_early_enable(u32 membase, u32 memsize, u32 ttb)
{
}

void mmu_disable()
{
	clean_invalidate_dcache();
	drain_write_buffer();
	set_cr(get_cr() & ~(CR_M | CR_C | CR_W));
	invalidate_caches();
	invalidate_tlbs();
}

void arch_shutdown()
{
	mmu_disable();
	invalidate_icache();

	u32 cpsr;
	asm volatile("mrs %0, cpsr\n"
		     "orr %0, %0, %1\n"
		     "msr cpsr_c, %0"
		     : "=&r"(cpsr)
		     : "I"(PSR_I)
		     : "memory", "cc");
}

} // namespace vexmoor
