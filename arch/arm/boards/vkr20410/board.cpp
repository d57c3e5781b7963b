// The VKR-20410 board: its console, its SDRAM bank and the size of it.

#include "board.h"
#include "cache.h"
#include "common.h"
#include "driver.h"
#include "init.h"
#include "mach/imx28-regs.h"
#include "memory.h"

namespace vexmoor {

constexpr unsigned long SZ_128M = 0x08000000;
constexpr unsigned long SZ_256M = 0x10000000;

static int vkr20410_console_init()
{
	if (!add_generic_device("stm_serial", 0, nullptr, IMX_DBGUART_BASE, 0x2000, IORESOURCE_MEM,
				nullptr))
		return -ENODEV;
	return 0;
}
console_initcall(vkr20410_console_init);

// The memory controller wraps addresses above the fitted size: with
// 128 MiB, 0x48000000 is the same word as 0x40000000.
long vkr20410_get_ram_size()
{
	volatile u32 *low = reinterpret_cast<volatile u32 *>(MX28_SDRAM_BASE);
	volatile u32 *high = reinterpret_cast<volatile u32 *>(MX28_SDRAM_BASE + SZ_128M);

	*high = 0xdeadbeef;
	*low = 0xdeadbeef;
	*high = 0xbaadcafe;
	arm_early_mmu_cache_flush();

	return *low == 0xbaadcafe ? SZ_128M : SZ_256M;
}

static int vkr20410_mem_init()
{
	return vexmoor_add_memory_bank("ram0", MX28_SDRAM_BASE, vkr20410_get_ram_size());
}
mem_initcall(vkr20410_mem_init);

} // namespace vexmoor
