// The start-up table. Every start-up function is entered in the linker-built
// array of the section .vexmoor_initcalls, ordered by level and, within a
// level, by the fixed order below: each entry's section name carries its key
// and the linker sorts by name, so the link order of the files does not
// matter. A function missing from the order table does not compile.
#pragma once

#include "compiler.h"

namespace vexmoor {

using initcall_t = int (*)();

extern "C" const initcall_t __vexmoor_initcalls_start[];
extern "C" const initcall_t __vexmoor_initcalls_end[];

} // namespace vexmoor

// Order keys: "level.position". Keep in the order in which they run.
#define VEXMOOR_INITKEY_platform_init "00.00"
#define VEXMOOR_INITKEY_i2c_bus_init "00.01"
#define VEXMOOR_INITKEY_fs_bus_init "00.02"
#define VEXMOOR_INITKEY_imx28_clocksource_init "01.00"
#define VEXMOOR_INITKEY_imx28_ccm_init "02.00"
#define VEXMOOR_INITKEY_hist_init "02.01"
#define VEXMOOR_INITKEY_init_fs "02.02"
#define VEXMOOR_INITKEY_mxs_init "02.03"
#define VEXMOOR_INITKEY_imx28_devices_init "02.04"
#define VEXMOOR_INITKEY_imx28_init "02.05"
#define VEXMOOR_INITKEY_stm_serial_driver_register "03.00"
#define VEXMOOR_INITKEY_vkr20410_console_init "03.01"
#define VEXMOOR_INITKEY_dos_partition_init "04.00"
#define VEXMOOR_INITKEY_globalvar_init "04.01"
#define VEXMOOR_INITKEY_vkr20410_mem_init "05.00"
#define VEXMOOR_INITKEY_mmu_init "06.00"
#define VEXMOOR_INITKEY_mem_malloc_resource "08.00"
#define VEXMOOR_INITKEY_bootsource_init "08.01"
#define VEXMOOR_INITKEY_ext_init "08.02"
#define VEXMOOR_INITKEY_ramfs_init "08.03"
#define VEXMOOR_INITKEY_devfs_init "08.04"
#define VEXMOOR_INITKEY_fat_init "08.05"
#define VEXMOOR_INITKEY_mxs_ocotp_init "08.06"
#define VEXMOOR_INITKEY_arm_request_stack "08.07"
#define VEXMOOR_INITKEY_binfmt_sh_init "09.00"
#define VEXMOOR_INITKEY_mount_root "09.01"
#define VEXMOOR_INITKEY_binfmt_uimage_init "09.02"
#define VEXMOOR_INITKEY_register_default_env "10.00"
#define VEXMOOR_INITKEY_i2c_gpio_driver_register "10.01"
#define VEXMOOR_INITKEY_mci_init "10.02"
#define VEXMOOR_INITKEY_mxs_mci_driver_register "10.03"
#define VEXMOOR_INITKEY_at24_init "10.04"
#define VEXMOOR_INITKEY_null_init "10.05"
#define VEXMOOR_INITKEY_full_init "10.06"
#define VEXMOOR_INITKEY_zero_init "10.07"
#define VEXMOOR_INITKEY_mem_init "10.08"
#define VEXMOOR_INITKEY_vkr20410_devices_init "10.09"
#define VEXMOOR_INITKEY_imx_reset_usb_bootstrap "10.10"
#define VEXMOOR_INITKEY_of_register_bootargs_fixup "11.00"
#define VEXMOOR_INITKEY_of_register_memory_fixup "11.01"
#define VEXMOOR_INITKEY_display_meminfo "11.02"
#define VEXMOOR_INITKEY_init_command_list "11.03"
#define VEXMOOR_INITKEY_bootm_init "11.04"
#define VEXMOOR_INITKEY_armlinux_register_image_handler "11.05"


// The entry for fn is named __initcall_<fn><level>, as tools and people
// reading a symbol table expect.
#define VEXMOOR_DEFINE_INITCALL(fn, level)                                              \
	static_assert(VEXMOOR_INITKEY_##fn[0] - '0' == (level) / 10 &&                  \
			      VEXMOOR_INITKEY_##fn[1] - '0' == (level) % 10,            \
		      "start-up function registered at a level other than its own");    \
	extern "C" const ::vexmoor::initcall_t __initcall_##fn##level;                  \
	VEXMOOR_USED VEXMOOR_SECTION(".vexmoor_initcalls." VEXMOOR_INITKEY_##fn)       \
		constinit const ::vexmoor::initcall_t __initcall_##fn##level = fn

#define pure_initcall(fn) VEXMOOR_DEFINE_INITCALL(fn, 0)
#define core_initcall(fn) VEXMOOR_DEFINE_INITCALL(fn, 1)
#define postcore_initcall(fn) VEXMOOR_DEFINE_INITCALL(fn, 2)
#define console_initcall(fn) VEXMOOR_DEFINE_INITCALL(fn, 3)
#define postconsole_initcall(fn) VEXMOOR_DEFINE_INITCALL(fn, 4)
#define mem_initcall(fn) VEXMOOR_DEFINE_INITCALL(fn, 5)
#define mmu_initcall(fn) VEXMOOR_DEFINE_INITCALL(fn, 6)
#define postmmu_initcall(fn) VEXMOOR_DEFINE_INITCALL(fn, 7)
#define coredevice_initcall(fn) VEXMOOR_DEFINE_INITCALL(fn, 8)
#define fs_initcall(fn) VEXMOOR_DEFINE_INITCALL(fn, 9)
#define device_initcall(fn) VEXMOOR_DEFINE_INITCALL(fn, 10)
#define late_initcall(fn) VEXMOOR_DEFINE_INITCALL(fn, 11)
