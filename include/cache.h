// Cache and MMU maintenance of the ARM926EJ-S, as the start code, the board
// code and the hand-off to another program need it.
#pragma once

#include "types.h"

namespace vexmoor {

// The early flat mapping: everything uncached, SDRAM cached, table at ttb.
void mmu_early_enable(u32 membase, u32 memsize, u32 ttb);
// Cleans and invalidates the data cache, invalidates the instruction cache.
void arm_early_mmu_cache_flush();
// Invalidates the data cache: anything not yet written back is lost.
void arm_early_mmu_cache_invalidate();
// Cleans and invalidates the data cache lines of [start, end).
void dma_flush_range(unsigned long start, unsigned long end);

} // namespace vexmoor
