// i.MX28 start-up: chip identification and boot source, the clock
// controller's device, the reset register, and the chip reset.

#include "bootsource.h"
#include "common.h"
#include "driver.h"
#include "init.h"
#include "io.h"
#include "mach/imx.h"
#include "mach/imx28-regs.h"
#include "stdio.h"

namespace vexmoor {

// Three postcore initcalls prepare the chip. One reads the chip ID, records the revision and uses
// it to pick the address of the boot mode word, so identification has to come before the boot
// source lookup. The others add the clock controller's device and set the external reset enable
// bit. Later, reset_cpu sets the chip reset bit in that same register and does not return.
constexpr unsigned long HW_DIGCTL_CHIPID = IMX_DIGCTL_BASE + 0x310;
constexpr unsigned long HW_CLKCTRL_RESET = IMX_CCM_BASE + 0x1e0;
constexpr u32 CLKCTRL_RESET_CHIP = 1 << 1;
constexpr u32 CLKCTRL_RESET_EXTERNAL_RESET_ENABLE = 1 << 5;

// Where the ROM leaves the boot mode; revision 1.2 silicon uses another word.
constexpr unsigned long BOOT_MODE_WORD = 0x0001a7f0;
constexpr unsigned long BOOT_MODE_WORD_TO1_2 = 0x00019bf0;

constexpr u32 CHIPID_MX28 = 0x2800;
constexpr u32 CHIPID_MX23 = 0x3780;

constinit int __silicon_revision = SILICON_REVISION_UNKNOWN;

void silicon_revision_set(const char *soc, int revision)
{
	__silicon_revision = revision;
	// The revision holds the major number in its high nibble and the minor in the low one, so 0x12
	// prints as 1.2.
	printf("detected %s revision %d.%d\n", soc, (revision >> 4) & 0xf, revision & 0xf);
}

struct boot_mode_entry {
	bootsource source;
	int instance;
};

// Indexed by the low four bits of the ROM's boot mode word.
constexpr boot_mode_entry boot_modes[16] = {
	{BOOTSOURCE_USB, 0},        {BOOTSOURCE_I2C_EEPROM, 0}, {BOOTSOURCE_SPI_NOR, 0},
	{BOOTSOURCE_SPI_NOR, 1},    {BOOTSOURCE_NAND, 0},       {BOOTSOURCE_UNKNOWN, 0},
	{BOOTSOURCE_UNKNOWN, 0},    {BOOTSOURCE_UNKNOWN, 0},    {BOOTSOURCE_SPI_EEPROM, 0},
	{BOOTSOURCE_MMC, 0},        {BOOTSOURCE_MMC, 1},        {BOOTSOURCE_UNKNOWN, 0},
	{BOOTSOURCE_UNKNOWN, 0},    {BOOTSOURCE_UNKNOWN, 0},    {BOOTSOURCE_UNKNOWN, 0},
	{BOOTSOURCE_UNKNOWN, 0},
};

static int mxs_init()
{
	u32 chipid = readl(IOMEM(HW_DIGCTL_CHIPID));
	// The upper half of the ID names the product and the lowest byte the revision; bits 8 to 15
	// are ignored.
	u32 product = chipid >> 16;
	u32 rev = chipid & 0xff;
	const char *name;
	int revision;

	if (product == CHIPID_MX28) {
		name = "i.MX28";
		revision = rev == 1 ? 0x12 : SILICON_REVISION_UNKNOWN;
	} else if (product == CHIPID_MX23) {
		name = "i.MX23";
		// Values 0 to 4 map to 1.0 to 1.4: a rev of 3 gives 0x13.
		revision = rev <= 4 ? static_cast<int>(0x10 + rev) : SILICON_REVISION_UNKNOWN;
	} else {
		name = "unknown";
		revision = SILICON_REVISION_UNKNOWN;
	}
	silicon_revision_set(name, revision);

	unsigned long word = revision == 0x12 ? BOOT_MODE_WORD_TO1_2 : BOOT_MODE_WORD;
	// The mask keeps the index within the 16 entries; a word ending in 0xa selects MMC instance 1.
	const boot_mode_entry &mode = boot_modes[readl(IOMEM(word)) & 0xf];
	bootsource_set(mode.source);
	bootsource_set_instance(mode.instance);

	return 0;
}
postcore_initcall(mxs_init);

static int imx28_devices_init()
{
	if (!add_generic_device("imx28-clkctrl", 0, nullptr, IMX_CCM_BASE, 0x100, IORESOURCE_MEM,
				nullptr))
		return -ENODEV;
	return 0;
}
postcore_initcall(imx28_devices_init);

static int imx28_init()
{
	void *reset = IOMEM(HW_CLKCTRL_RESET);
	writel(readl(reset) | CLKCTRL_RESET_EXTERNAL_RESET_ENABLE, reset);
	return 0;
}
postcore_initcall(imx28_init);

void reset_cpu(unsigned long addr)
{
	void *reset = IOMEM(HW_CLKCTRL_RESET);
	// Read back and ORed, so the bit set by imx28_init survives.
	writel(readl(reset) | CLKCTRL_RESET_CHIP, reset);
	// Spins until the reset takes hold; do_bootm_vexmoor ends in this call and has no return value
	// after it.
	for (;;)
		;
}

} // namespace vexmoor
