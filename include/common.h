// Start-up, shutdown and the identity of the loader.
#pragma once

#include "compiler.h"
#include "errno.h"
#include "stdio.h"
#include "string.h"
#include "types.h"

namespace vexmoor {

extern int (*vexmoor_main)();
extern unsigned long arm_stack_top;
extern const char version_string[];

[[noreturn]] void start_vexmoor();
[[noreturn]] void hang();
void shutdown_vexmoor();
void arch_shutdown();
void mmu_disable();
void vexmoor_banner();
const char *vexmoor_boardinfo();
[[noreturn]] void reset_cpu(unsigned long addr);

// The loader's image as the start code sees it: code and read-only data,
// initialised data, zero-initialised data.
struct image_layout {
	unsigned long stext, etext, sdata, edata, bss_start, bss_stop;
};
image_layout arch_image_layout();

constexpr unsigned long VEXMOOR_TEXT_BASE = 0x43000000;

// A bug in the loader: print where and stop.
#define BUG()                                                                           \
	do {                                                                             \
		::vexmoor::printf("BUG: failure at %s:%d/%s()!\n", __FILE__, __LINE__,  \
				  __func__);                                             \
		::vexmoor::panic("BUG!");                                                \
	} while (0)

} // namespace vexmoor
