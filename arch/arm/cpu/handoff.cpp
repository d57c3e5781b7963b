// The processor's side of a hand-off on the board: the jump into a kernel
// with its three argument registers (the caches and the MMU are off by
// then), and the call of an application at an address.

#include "asm/armlinux.h"

namespace vexmoor {

namespace {

constexpr u32 CR_B = 1 << 7; // big-endian data

} // namespace

void arch_start_kernel(unsigned long entry, u32 r0, u32 r1, u32 r2, bool swap)
{
	if (swap) {
		u32 cr;
		asm volatile("mrc p15, 0, %0, c1, c0, 0\n"
			     "eor %0, %0, %1\n"
			     "mcr p15, 0, %0, c1, c0, 0"
			     : "=&r"(cr)
			     : "r"(CR_B)
			     : "memory");
	}
	register u32 a0 asm("r0") = r0;
	register u32 a1 asm("r1") = r1;
	register u32 a2 asm("r2") = r2;
	asm volatile("bx %3" : : "r"(a0), "r"(a1), "r"(a2), "r"(entry) : "memory");
	__builtin_unreachable();
}

int arch_start_application(unsigned long addr, int argc, char **argv)
{
	auto fn = reinterpret_cast<int (*)(int, char **)>(addr);
	return fn(argc, argv);
}

} // namespace vexmoor
