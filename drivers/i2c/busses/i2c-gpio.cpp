// The platform driver "i2c-gpio": an I2C bus made of two GPIO lines, its
// line operations and the bit-banged adapter it registers.

#include "errno.h"
#include "gpio.h"
#include "i2c/algo-bit.h"
#include "i2c/i2c-gpio.h"
#include "init.h"
#include "malloc.h"
#include "scope_exit.h"

namespace vexmoor {

// Per bus, allocated by the probe and kept while the bus lives (for the
// whole run), freed when the probe fails.
struct i2c_gpio_private_data {
	i2c_adapter adap;
	i2c_algo_bit_data bit_data;
	i2c_gpio_platform_data pdata;
};

// The defaults of a bus whose board description leaves them 0: about
// 100 kbit/s, 10 kbit/s when SCL cannot be read back, and 100 ms of clock
// stretching.
constexpr int I2C_GPIO_UDELAY = 5;
constexpr int I2C_GPIO_UDELAY_OUTPUT_ONLY = 50;
constexpr int I2C_GPIO_TIMEOUT_MS = 100;

static i2c_gpio_platform_data *pdata_of(void *data)
{
	return static_cast<i2c_gpio_platform_data *>(data);
}

// A line that is not open-drain is released (an input, raised by its
// pull-up) for 1 and driven low for 0.
static void set_line_dir(unsigned pin, int state)
{
	if (state)
		(void)gpio_direction_input(pin);
	else
		(void)gpio_direction_output(pin, 0);
}

static void i2c_gpio_setsda_dir(void *data, int state)
{
	set_line_dir(pdata_of(data)->sda_pin, state);
}

static void i2c_gpio_setscl_dir(void *data, int state)
{
	set_line_dir(pdata_of(data)->scl_pin, state);
}

// An open-drain output takes the level as its value.
static void i2c_gpio_setsda_val(void *data, int state)
{
	gpio_set_value(pdata_of(data)->sda_pin, state);
}

static void i2c_gpio_setscl_val(void *data, int state)
{
	gpio_set_value(pdata_of(data)->scl_pin, state);
}

static int i2c_gpio_getsda(void *data)
{
	return gpio_get_value(pdata_of(data)->sda_pin);
}

static int i2c_gpio_getscl(void *data)
{
	return gpio_get_value(pdata_of(data)->scl_pin);
}

static int i2c_gpio_probe(device_d *dev)
{
	auto *pdata = static_cast<i2c_gpio_platform_data *>(dev->platform_data);
	if (!pdata)
		return -ENXIO;
	auto *priv = static_cast<i2c_gpio_private_data *>(xzalloc(sizeof(i2c_gpio_private_data)));
	// A bus that could not be added is no bus: its record goes with it.
	scope_exit free_priv([&] { free(priv); });

	priv->pdata = *pdata;
	pdata = &priv->pdata;
	i2c_algo_bit_data *bit_data = &priv->bit_data;

	if (pdata->sda_is_open_drain) {
		(void)gpio_direction_output(pdata->sda_pin, 1);
		bit_data->setsda = i2c_gpio_setsda_val;
	} else {
		(void)gpio_direction_input(pdata->sda_pin);
		bit_data->setsda = i2c_gpio_setsda_dir;
	}

	if (pdata->scl_is_open_drain || pdata->scl_is_output_only) {
		(void)gpio_direction_output(pdata->scl_pin, 1);
		bit_data->setscl = i2c_gpio_setscl_val;
	} else {
		(void)gpio_direction_input(pdata->scl_pin);
		bit_data->setscl = i2c_gpio_setscl_dir;
	}

	if (!pdata->scl_is_output_only)
		bit_data->getscl = i2c_gpio_getscl;
	bit_data->getsda = i2c_gpio_getsda;

	if (pdata->udelay)
		bit_data->udelay = pdata->udelay;
	else if (pdata->scl_is_output_only)
		bit_data->udelay = I2C_GPIO_UDELAY_OUTPUT_ONLY;
	else
		bit_data->udelay = I2C_GPIO_UDELAY;
	bit_data->timeout_ms = pdata->timeout_ms ? pdata->timeout_ms : I2C_GPIO_TIMEOUT_MS;
	bit_data->data = pdata;

	i2c_adapter *adap = &priv->adap;
	adap->algo_data = bit_data;
	adap->dev.parent = dev;
	adap->nr = dev->id;

	int ret = i2c_bit_add_numbered_bus(adap);
	if (ret)
		return ret;

	free_priv.release();
	dev->priv = priv;
	dev_printf(dev, "using pins %u (SDA) and %u (SCL%s)\n", pdata->sda_pin, pdata->scl_pin,
		   pdata->scl_is_output_only ? ", no clock stretching" : "");
	return 0;
}

constinit static driver_d i2c_gpio_driver = {
	.name = "i2c-gpio",
	.probe = i2c_gpio_probe,
};

int i2c_gpio_driver_register()
{
	return platform_driver_register(&i2c_gpio_driver);
}
device_initcall(i2c_gpio_driver_register);

} // namespace vexmoor
