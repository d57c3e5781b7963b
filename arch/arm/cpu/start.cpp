// The board-independent start of the image: from the first C++ code, still
// running wherever the boot ROM put it, to start_vexmoor with the image at
// its link address, a stack, a translation table and a heap. Also the image
// layout as the linker placed it.

#include "cache.h"
#include "common.h"
#include "malloc.h"

// Placed by the linker script.
extern "C" char _stext[], _etext[], _sdata[], _edata[], __bss_start[], __bss_stop[];

namespace vexmoor {

extern "C" void setup_c();

constexpr unsigned long SZ_16K = 0x4000;
constexpr unsigned long SZ_32K = 0x8000;
constexpr unsigned long SZ_8M = 0x800000;

// The stack takes the top 32 KiB of SDRAM, the translation table the 16 KiB
// below the next 16 KiB boundary under it.
constexpr unsigned long STACK_SIZE = SZ_32K;
constexpr unsigned long TTB_SIZE = SZ_16K;
constexpr unsigned long TTB_ALIGN = SZ_16K;
constexpr unsigned long MALLOC_SIZE = SZ_8M;

// Entered from vexmoor_arm_entry with the stack at the top of SDRAM.
extern "C" [[noreturn]] void __start(u32 membase, u32 memsize, u32 boarddata)
{
	const unsigned long endmem = static_cast<unsigned long>(membase) + memsize;

	// No global may be written before this returns, in the moved copy.
	setup_c();

	const unsigned long ttb = round_down(endmem - STACK_SIZE, TTB_ALIGN) - TTB_SIZE;
	arm_stack_top = endmem;
	mmu_early_enable(membase, memsize, ttb);

	unsigned long malloc_end = ttb;
	if (membase <= VEXMOOR_TEXT_BASE && VEXMOOR_TEXT_BASE <= endmem)
		malloc_end = VEXMOOR_TEXT_BASE;
	const unsigned long malloc_start =
		malloc_end - membase > MALLOC_SIZE ? malloc_end - MALLOC_SIZE : membase;
	mem_malloc_init(reinterpret_cast<void *>(malloc_start), reinterpret_cast<void *>(malloc_end - 1));

	start_vexmoor();
}

image_layout arch_image_layout()
{
	return {
		.stext = reinterpret_cast<unsigned long>(_stext),
		.etext = reinterpret_cast<unsigned long>(_etext),
		.sdata = reinterpret_cast<unsigned long>(_sdata),
		.edata = reinterpret_cast<unsigned long>(_edata),
		.bss_start = reinterpret_cast<unsigned long>(__bss_start),
		.bss_stop = reinterpret_cast<unsigned long>(__bss_stop),
	};
}

} // namespace vexmoor
