// The VKR-20410's devices: pads, the SD card slot, the fuses, the I2C bus
// with its identification EEPROM, the variant found on it and the
// environment partition of the card.

#include "asm/armlinux.h"
#include "board.h"
#include "driver.h"
#include "envfs.h"
#include "errno.h"
#include "i2c/i2c-gpio.h"
#include "i2c/i2c.h"
#include "init.h"
#include "mach/imx28-regs.h"
#include "mach/iomux-imx28.h"
#include "mach/mci.h"
#include "mci.h"
#include "stdio.h"

#include <array>

namespace vexmoor {

// Pad configuration words, applied in this order.
constexpr std::array<u32, 16> vkr20410_pads = {
	0x10262,	// pad 98: function 2
	0x10263,	// pad 99: function 2
	// pads 64 to 73: function 0, drive strength 0, pull-up, 3.3 V
	0x1cc40, 0x1cc41, 0x1cc42, 0x1cc43, 0x1cc44,
	0x1cc45, 0x1cc46, 0x1cc47, 0x1cc48, 0x1cc49,
	0x41844a,	// pad 74: function 0, 3.3 V, keeper 0
	0x11037c,	// pad 124: GPIO, output driven to 0
	0x41c761,	// pad 97: GPIO input, the I2C data line
	0x41c760,	// pad 96: GPIO input, the I2C clock line
};

constinit static mxs_mci_platform_data mci_pdata = {
	.caps = MMC_MODE_4BIT | MMC_MODE_8BIT,
	.voltages = 0x300000,	// 3.2 to 3.4 V
	.f_min = 400000,
	.f_max = 25000000,
};

constinit static i2c_gpio_platform_data i2c_gpio_pdata = {
	.sda_pin = 97,
	.scl_pin = 96,
	.udelay = 5,
	.timeout_ms = 0,
};

constinit static i2c_board_info vkr20410_i2c_devices[] = {
	{.type = "24c02", .addr = 0x50},
};

constexpr unsigned long ARMLINUX_BOOTPARAMS = MX28_SDRAM_BASE + 0x100;
constexpr int MACH_TYPE_VKR20410 = 4142;

static int vkr20410_devices_init()
{
	for (u32 pad : vkr20410_pads)
		imx_gpio_mode(pad);

	armlinux_set_bootparams(reinterpret_cast<void *>(ARMLINUX_BOOTPARAMS));
	armlinux_set_architecture(MACH_TYPE_VKR20410);

	// A device that cannot be added does not keep the others away; the
	// start-up line then tells that one failed (each has said which).
	int failed = 0;

	// The card is identified at once, which makes disk0 and its partitions.
	if (!add_generic_device("mxs_mci", 0, nullptr, IMX_SSP0_BASE, 0x2000, IORESOURCE_MEM,
				&mci_pdata))
		failed = -ENODEV;
	if (!add_generic_device("ocotp", 0, nullptr, IMX_OCOTP_BASE, 0x2000, IORESOURCE_MEM,
				nullptr))
		failed = -ENODEV;

	int ret = i2c_register_board_info(0, vkr20410_i2c_devices, std::size(vkr20410_i2c_devices));
	if (ret)
		failed = ret;
	if (!add_generic_device("i2c-gpio", 0, nullptr, 0, 0, 0, &i2c_gpio_pdata))
		failed = -ENODEV;

	vkr20410_detect_hw();

	ret = envfs_register_partition("disk0", 1);
	if (ret)
		printf("Cannot create the 'env0' persistent environment storage (%d)\n", ret);

	return failed;
}
device_initcall(vkr20410_devices_init);

} // namespace vexmoor
