// What the ARM Linux hand-off needs from the board and the user: the
// machine number, revision and serial number (exported shell variables,
// decimal), where the ATAG list is built, and the jump itself.
#pragma once

#include "types.h"

namespace vexmoor {

struct image_data;

void armlinux_set_architecture(int architecture);
// The numbers as set (0 when unset); one too large for its 32 or 64 bits
// is named in a message and gives -ERANGE.
[[nodiscard]] int armlinux_get_architecture(int *architecture);
[[nodiscard]] int armlinux_get_revision(u32 *revision);
[[nodiscard]] int armlinux_get_serial(u64 *serial);

// Sets where the ATAG list is built and claims that SDRAM (ATAG_AREA_SIZE
// bytes), so that no kernel or tree is loaded over it.
void armlinux_set_bootparams(void *params);
void *armlinux_get_bootparams();

// The area kept for the ATAG list: from the boot parameter address to the
// end of the first 16 KiB of SDRAM, where the kernel looks for it.
constexpr size_t ATAG_AREA_SIZE = 0x3f00;

constexpr u32 ATAG_NONE = 0;
constexpr u32 ATAG_CORE = 0x54410001;
constexpr u32 ATAG_MEM = 0x54410002;
constexpr u32 ATAG_SERIAL = 0x54410006;
constexpr u32 ATAG_REVISION = 0x54410007;
constexpr u32 ATAG_CMDLINE = 0x54410009;
constexpr u32 ATAG_INITRD2 = 0x54420005;

struct atag_bank {
	u32 start;
	u32 size;
};

struct atag_setup {
	const atag_bank *banks;
	int nr_banks;
	const char *cmdline;    // null counts as empty
	u32 initrd_start;
	u32 initrd_size;
	u32 revision;
	u64 serial;
};

// Writes the ATAG list into the words at area: the number of bytes
// written, or -E2BIG when it does not fit.
[[nodiscard]] int armlinux_build_atags(u32 *area, size_t area_size, const atag_setup &setup);

// Builds the boot description (the blob, or the ATAG list when oftree is
// null), shuts the loader down and jumps to adr with r0 = 0, r1 = the
// machine number, r2 = the description. Returns only when the ATAG list
// cannot be built.
[[nodiscard]] int start_linux(unsigned long adr, int swap, unsigned long initrd_address,
			      unsigned long initrd_size, void *oftree);
[[nodiscard]] int __do_bootm_linux(image_data *data, int swap);
[[nodiscard]] int do_bootm_linux(image_data *data);

// The processor's side of the hand-off (arch code): the loader is shut
// down already. swap toggles the big-endian bit of the control register
// before the jump.
[[noreturn]] void arch_start_kernel(unsigned long entry, u32 r0, u32 r1, u32 r2, bool swap);
// Calls the code at addr as addr(argc, argv); returns what it returns.
[[nodiscard]] int arch_start_application(unsigned long addr, int argc, char **argv);

} // namespace vexmoor
