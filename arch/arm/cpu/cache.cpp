// Cache and MMU maintenance of the ARM926EJ-S through coprocessor 15 (the
// ARMv5 operation set), and the processor's part of the shutdown before
// control passes to another program. The SoC has no outer cache.

#include "cache.h"
#include "common.h"
#include "cp15.h"

namespace vexmoor {

constexpr u32 PSR_I = 1 << 7;

constexpr unsigned long CACHE_LINE_SIZE = 32;

constinit const struct cache_fns *cache_fns = nullptr;
constinit static outer_cache_fns outer_cache = {};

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

static void clean_line(unsigned long addr)
{
	asm volatile("mcr p15, 0, %0, c7, c10, 1" : : "r"(addr) : "memory");
}

static void invalidate_line(unsigned long addr)
{
	asm volatile("mcr p15, 0, %0, c7, c6, 1" : : "r"(addr) : "memory");
}

static void flush_line(unsigned long addr)
{
	asm volatile("mcr p15, 0, %0, c7, c14, 1" : : "r"(addr) : "memory");
}

// Every line from the line holding start up to end, counted in lines, so
// that a range ending at the top of the address space cannot wrap.
template <void (*op)(unsigned long)>
static void each_line(unsigned long start, unsigned long end)
{
	if (end <= start)
		return;
	unsigned long addr = start & ~(CACHE_LINE_SIZE - 1);
	unsigned long lines = (end - addr - 1) / CACHE_LINE_SIZE + 1;

	for (; lines; lines--, addr += CACHE_LINE_SIZE)
		op(addr);
	drain_write_buffer();
}

static void v5_dma_clean_range(unsigned long start, unsigned long end)
{
	each_line<clean_line>(start, end);
}

static void v5_dma_flush_range(unsigned long start, unsigned long end)
{
	each_line<flush_line>(start, end);
}

// Lines only partly inside the range hold data of others: cleaned first,
// so that the invalidation loses nothing outside the range.
static void v5_dma_inv_range(unsigned long start, unsigned long end)
{
	if (end <= start)
		return;
	if (start & (CACHE_LINE_SIZE - 1))
		clean_line(start & ~(CACHE_LINE_SIZE - 1));
	if (end & (CACHE_LINE_SIZE - 1))
		clean_line(end & ~(CACHE_LINE_SIZE - 1));
	each_line<invalidate_line>(start, end);
}

static void v5_mmu_cache_on()
{
	drain_write_buffer();
	tlb_invalidate();
	u32 cr = get_cr() | CR_I | CR_RR | CR_P | CR_D;
	cr |= CR_M | CR_C | CR_W;
	set_cr(cr);
	tlb_invalidate();
}

static void v5_mmu_cache_off()
{
	set_cr(get_cr() & ~(CR_M | CR_C | CR_W));
	invalidate_caches();
	tlb_invalidate();
}

static void v5_mmu_cache_flush()
{
	clean_invalidate_dcache();
	invalidate_icache();
	drain_write_buffer();
}

constinit const struct cache_fns cache_fns_armv5 = {
	.dma_clean_range = v5_dma_clean_range,
	.dma_flush_range = v5_dma_flush_range,
	.dma_inv_range = v5_dma_inv_range,
	.mmu_cache_on = v5_mmu_cache_on,
	.mmu_cache_off = v5_mmu_cache_off,
	.mmu_cache_flush = v5_mmu_cache_flush,
};

int arm_set_cache_functions()
{
	cache_fns = &cache_fns_armv5;
	return 0;
}

void arm_early_mmu_cache_flush()
{
	v5_mmu_cache_flush();
}

void arm_early_mmu_cache_invalidate()
{
	invalidate_dcache();
}

void dma_clean_range(unsigned long start, unsigned long end)
{
	if (outer_cache.clean_range)
		outer_cache.clean_range(start, end);
	v5_dma_clean_range(start, end);
}

void dma_flush_range(unsigned long start, unsigned long end)
{
	if (outer_cache.flush_range)
		outer_cache.flush_range(start, end);
	v5_dma_flush_range(start, end);
}

void dma_inv_range(unsigned long start, unsigned long end)
{
	if (outer_cache.inv_range)
		outer_cache.inv_range(start, end);
	v5_dma_inv_range(start, end);
}

void mmu_disable()
{
	if (outer_cache.disable)
		outer_cache.disable();
	v5_mmu_cache_flush();
	v5_mmu_cache_off();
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
