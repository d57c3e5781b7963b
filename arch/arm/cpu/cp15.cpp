// The system control coprocessor's registers on the board: one coprocessor
// instruction each.

#include "cp15.h"

extern "C" const vexmoor::u8 __exceptions_start[], __exceptions_stop[];

namespace vexmoor {

namespace {

// The coprocessor register CRn, CRm with opcode 2, read (mrc) or written
// (mcr). No memory access is moved across a write.
template <unsigned crn, unsigned crm, unsigned op2>
u32 cp15_read()
{
	u32 val;

	asm volatile("mrc p15, 0, %0, c%c1, c%c2, %c3" : "=r"(val) : "i"(crn), "i"(crm), "i"(op2));
	return val;
}

template <unsigned crn, unsigned crm, unsigned op2>
void cp15_write(u32 val)
{
	asm volatile("mcr p15, 0, %0, c%c1, c%c2, %c3"
		     :
		     : "r"(val), "i"(crn), "i"(crm), "i"(op2)
		     : "memory");
}

} // namespace

u32 get_cr()
{
	return cp15_read<1, 0, 0>();
}

void set_cr(u32 val)
{
	cp15_write<1, 0, 0>(val);
	// Read back: the write has taken effect before the next instruction.
	(void)get_cr();
}

u32 get_ttbr()
{
	return cp15_read<2, 0, 0>();
}

void set_ttbr(u32 val)
{
	cp15_write<2, 0, 0>(val);
}

void set_domain(u32 val)
{
	cp15_write<3, 0, 0>(val);
}

void tlb_invalidate()
{
	cp15_write<8, 7, 0>(0);
}

void drain_write_buffer()
{
	cp15_write<7, 10, 4>(0);
}

u32 read_cpuid_id()
{
	return cp15_read<0, 0, 0>();
}

u32 read_cpuid_cachetype()
{
	return cp15_read<0, 0, 1>();
}

u32 read_cpuid_mmfr0()
{
	return cp15_read<0, 1, 4>();
}

std::span<const u8> exception_vector_block()
{
	return {__exceptions_start, static_cast<size_t>(__exceptions_stop - __exceptions_start)};
}

} // namespace vexmoor
