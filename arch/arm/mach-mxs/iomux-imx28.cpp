// Pad multiplexing of the i.MX28: applies one pad configuration word to the
// pin controller (function, drive strength, voltage, pull or keeper, and a
// GPIO's direction and first value).

#include "gpio.h"
#include "io.h"
#include "mach/imx28-regs.h"
#include "mach/iomux-imx28.h"
#include "stdio.h"

namespace vexmoor {

static void *pinctrl_reg(unsigned long base, unsigned index)
{
	return IOMEM(IMX_IOMUXC_BASE + base + PINCTRL_REG_STRIDE * index);
}

void imx_gpio_mode(u32 function)
{
	unsigned pad = function & PAD_PIN_MASK;
	unsigned func = (function & PAD_FUNC_MASK) >> PAD_FUNC_SHIFT;
	unsigned bank = pad / 32;
	u32 pad_bit = 1u << (pad % 32);

	void *muxsel = pinctrl_reg(HW_PINCTRL_MUXSEL0, pad / 16);
	unsigned mux_shift = (pad % 16) * 2;
	u32 mux = readl(muxsel);
	mux &= ~(0x3u << mux_shift);
	mux |= func << mux_shift;
	writel(mux, muxsel);

	// Pads beyond the GPIO banks have no GPIO function, nor the registers
	// below.
	if (!gpio_is_valid(pad) && func == PAD_FUNC_GPIO) {
		printf("Cannot configure pad %d to GPIO\n", pad);
		return;
	}

	void *drive = pinctrl_reg(HW_PINCTRL_DRIVE0, pad / 8);
	unsigned drive_shift = (pad % 8) * 4;
	if (function & PAD_DRIVE_GIVEN) {
		u32 strength = (function & PAD_DRIVE_MASK) >> PAD_DRIVE_SHIFT;
		u32 val = readl(drive);
		val &= ~(PINCTRL_DRIVE_STRENGTH_MASK << drive_shift);
		val |= strength << drive_shift;
		writel(val, drive);
	}

	if (function & PAD_VOL_GIVEN) {
		u32 bit = PINCTRL_DRIVE_VOLTAGE << drive_shift;
		if (function & PAD_VOL_VALUE)
			stmp_set(bit, drive);
		else
			stmp_clr(bit, drive);
	}

	void *pull = pinctrl_reg(HW_PINCTRL_PULL0, bank);
	if (function & PAD_PULL_GIVEN) {
		if (function & PAD_PULL_VALUE)
			stmp_set(pad_bit, pull);
		else
			stmp_clr(pad_bit, pull);
	}

	// The keeper shares the pull bit, with the inverse sense: the bit set
	// turns the keeper off.
	if (function & PAD_KEEPER_GIVEN) {
		if (function & PAD_PULL_VALUE)
			stmp_clr(pad_bit, pull);
		else
			stmp_set(pad_bit, pull);
	}

	if (func != PAD_FUNC_GPIO)
		return;

	void *doe = pinctrl_reg(HW_PINCTRL_DOE0, bank);
	if (function & PAD_GPIO_OUT) {
		void *dout = pinctrl_reg(HW_PINCTRL_DOUT0, bank);
		if (function & PAD_GPIO_VALUE)
			stmp_set(pad_bit, dout);
		else
			stmp_clr(pad_bit, dout);
		stmp_set(pad_bit, doe);
	} else {
		stmp_clr(pad_bit, doe);
	}
}

} // namespace vexmoor
