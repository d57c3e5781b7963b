// GPIO lines of the i.MX28 pin controller: direction, output value and
// input level of each of the 160 lines.

#include "errno.h"
#include "gpio.h"
#include "io.h"
#include "mach/imx28-regs.h"
#include "mach/iomux-imx28.h"

namespace vexmoor {

static void *bank_reg(unsigned long base, unsigned gpio)
{
	return IOMEM(IMX_IOMUXC_BASE + base + PINCTRL_REG_STRIDE * (gpio / 32));
}

static u32 gpio_bit(unsigned gpio)
{
	return 1u << (gpio % 32);
}

int gpio_direction_input(unsigned gpio)
{
	if (!gpio_is_valid(gpio))
		return -EINVAL;
	stmp_clr(gpio_bit(gpio), bank_reg(HW_PINCTRL_DOE0, gpio));
	return 0;
}

int gpio_direction_output(unsigned gpio, int value)
{
	if (!gpio_is_valid(gpio))
		return -EINVAL;
	// The value first, so that the line never shows a stale level.
	gpio_set_value(gpio, value);
	stmp_set(gpio_bit(gpio), bank_reg(HW_PINCTRL_DOE0, gpio));
	return 0;
}

void gpio_set_value(unsigned gpio, int value)
{
	if (!gpio_is_valid(gpio))
		return;
	void *dout = bank_reg(HW_PINCTRL_DOUT0, gpio);
	if (value)
		stmp_set(gpio_bit(gpio), dout);
	else
		stmp_clr(gpio_bit(gpio), dout);
}

int gpio_get_value(unsigned gpio)
{
	if (!gpio_is_valid(gpio))
		return -EINVAL;
	return (readl(bank_reg(HW_PINCTRL_DIN0, gpio)) & gpio_bit(gpio)) ? 1 : 0;
}

} // namespace vexmoor
