// The ARM Linux machine data: the machine number handed over in r1, the
// revision and serial number for the ATAG list, kept in exported shell
// variables so that the user and the scripts can change them, and the
// address where the ATAG list is built, whose SDRAM stays claimed.

#include "asm/armlinux.h"
#include "environment.h"
#include "memory.h"
#include "stdio.h"

namespace vexmoor {

constinit static void *armlinux_bootparams = nullptr;
constinit static resource *armlinux_bootparams_res = nullptr;

void armlinux_set_architecture(int architecture)
{
	export_env_ull("armlinux_architecture", static_cast<unsigned int>(architecture));
}

// Machine numbers are read with automatic base (0x hexadecimal, a leading
// 0 octal, else decimal); unset reads as 0. The machine number and the
// revision are 32-bit words for the kernel (r1, the REVISION tag), the
// serial number two.
int armlinux_get_architecture(int *architecture)
{
	u64 v;
	int ret = getenv_ull("armlinux_architecture", &v, 0xffffffffu);
	*architecture = static_cast<int>(static_cast<u32>(v));
	return ret;
}

int armlinux_get_revision(u32 *revision)
{
	u64 v;
	int ret = getenv_ull("armlinux_system_rev", &v, 0xffffffffu);
	*revision = static_cast<u32>(v);
	return ret;
}

int armlinux_get_serial(u64 *serial)
{
	return getenv_ull("armlinux_system_serial", serial);
}

void armlinux_set_bootparams(void *params)
{
	// A region claimed here holds no others, so its release cannot fail.
	if (armlinux_bootparams_res)
		(void)release_sdram_region(armlinux_bootparams_res);
	armlinux_bootparams = params;
	armlinux_bootparams_res = request_sdram_region("atags", reinterpret_cast<unsigned long>(params),
						       ATAG_AREA_SIZE);
	if (!armlinux_bootparams_res)
		printf("cannot claim the ATAG area at 0x%08lx\n", reinterpret_cast<unsigned long>(params));
}

void *armlinux_get_bootparams()
{
	return armlinux_bootparams;
}

} // namespace vexmoor
