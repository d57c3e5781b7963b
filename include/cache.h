// Cache and MMU maintenance of the ARM926EJ-S, as the start code, the board
// code and the hand-off to another program need it, and the MMU set-up.
#pragma once

#include "types.h"

namespace vexmoor {

// The cache and MMU operations of the processor's architecture; ranges are
// [start, end).
struct cache_fns {
	void (*dma_clean_range)(unsigned long start, unsigned long end);
	void (*dma_flush_range)(unsigned long start, unsigned long end);
	void (*dma_inv_range)(unsigned long start, unsigned long end);
	void (*mmu_cache_on)();
	void (*mmu_cache_off)();
	void (*mmu_cache_flush)();
};
// The set installed by arm_set_cache_functions (null before).
extern const struct cache_fns *cache_fns;
// The ARMv5 set (in the simulation: the one that keeps the simulated
// processor's state).
extern const struct cache_fns cache_fns_armv5;

// An outer (level 2) cache; none is fitted on this SoC, so every operation
// is absent, and every use checks.
struct outer_cache_fns {
	void (*inv_range)(unsigned long start, unsigned long end);
	void (*clean_range)(unsigned long start, unsigned long end);
	void (*flush_range)(unsigned long start, unsigned long end);
	void (*disable)();
};

// Installs the ARMv5 set for every processor; returns 0.
int arm_set_cache_functions();

// The early flat mapping: everything uncached, SDRAM cached, table at ttb.
void mmu_early_enable(u32 membase, u32 memsize, u32 ttb);
// Start-up level 6: the final table, the vector page, SDRAM in pages.
[[nodiscard]] int mmu_init();
// Cleans and invalidates the data cache, invalidates the instruction cache.
void arm_early_mmu_cache_flush();
// Invalidates the data cache: anything not yet written back is lost.
void arm_early_mmu_cache_invalidate();
// Cleans and invalidates the data cache lines of [start, end).
void dma_flush_range(unsigned long start, unsigned long end);
void dma_clean_range(unsigned long start, unsigned long end);
void dma_inv_range(unsigned long start, unsigned long end);

} // namespace vexmoor
