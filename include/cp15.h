// The registers of the ARM926EJ-S's system control coprocessor that the
// MMU set-up and cpuinfo use. On the board each is one coprocessor
// instruction (arch/arm/cpu/cp15.cpp); the simulation keeps their values.
#pragma once

#include <span>

#include "types.h"

namespace vexmoor {

// Control register bits
constexpr u32 CR_M = 1 << 0;  // MMU
constexpr u32 CR_A = 1 << 1;  // alignment checking
constexpr u32 CR_C = 1 << 2;  // data cache
constexpr u32 CR_W = 1 << 3;  // write buffer
constexpr u32 CR_P = 1 << 4;
constexpr u32 CR_D = 1 << 5;
constexpr u32 CR_B = 1 << 7;  // big-endian
constexpr u32 CR_I = 1 << 12; // instruction cache
constexpr u32 CR_V = 1 << 13; // high vectors
constexpr u32 CR_RR = 1 << 14; // round-robin replacement

u32 get_cr();
void set_cr(u32 val);
u32 get_ttbr();
void set_ttbr(u32 val);
void set_domain(u32 val);
void tlb_invalidate();
void drain_write_buffer();

u32 read_cpuid_id();        // main id
u32 read_cpuid_cachetype(); // cache type
u32 read_cpuid_mmfr0();     // memory model feature 0 (revised id scheme only)

// The exception vector block (eight instructions and six handler
// addresses) that the MMU set-up copies to the vector page.
std::span<const u8> exception_vector_block();

} // namespace vexmoor
