// The system control coprocessor's registers on the board: one coprocessor
// instruction each.

#include "cp15.h"

extern "C" const vexmoor::u8 __exceptions_start[], __exceptions_stop[];

namespace vexmoor {

u32 get_cr()
{
	u32 val;

	asm volatile("mrc p15, 0, %0, c1, c0, 0" : "=r"(val));
	return val;
}

void set_cr(u32 val)
{
	asm volatile("mcr p15, 0, %0, c1, c0, 0" : : "r"(val) : "memory");
	// Read back: the write has taken effect before the next instruction.
	(void)get_cr();
}

u32 get_ttbr()
{
	u32 val;

	asm volatile("mrc p15, 0, %0, c2, c0, 0" : "=r"(val));
	return val;
}

void set_ttbr(u32 val)
{
	asm volatile("mcr p15, 0, %0, c2, c0, 0" : : "r"(val) : "memory");
}

void set_domain(u32 val)
{
	asm volatile("mcr p15, 0, %0, c3, c0, 0" : : "r"(val) : "memory");
}

void tlb_invalidate()
{
	asm volatile("mcr p15, 0, %0, c8, c7, 0" : : "r"(0) : "memory");
}

void drain_write_buffer()
{
	asm volatile("mcr p15, 0, %0, c7, c10, 4" : : "r"(0) : "memory");
}

u32 read_cpuid_id()
{
	u32 val;

	asm volatile("mrc p15, 0, %0, c0, c0, 0" : "=r"(val));
	return val;
}

u32 read_cpuid_cachetype()
{
	u32 val;

	asm volatile("mrc p15, 0, %0, c0, c0, 1" : "=r"(val));
	return val;
}

u32 read_cpuid_mmfr0()
{
	u32 val;

	asm volatile("mrc p15, 0, %0, c0, c1, 4" : "=r"(val));
	return val;
}

std::span<const u8> exception_vector_block()
{
	return {__exceptions_start, static_cast<size_t>(__exceptions_stop - __exceptions_start)};
}

} // namespace vexmoor
