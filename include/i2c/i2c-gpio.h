// The board's description of an I2C bus made of two GPIO lines, for the
// platform driver "i2c-gpio".
#pragma once

namespace vexmoor {

struct i2c_gpio_platform_data {
	unsigned int sda_pin;
	unsigned int scl_pin;
	int udelay;     // microseconds; 0: the default
	int timeout_ms; // 0: the default
	unsigned int sda_is_open_drain : 1;  // the pin may be driven high
	unsigned int scl_is_open_drain : 1;
	unsigned int scl_is_output_only : 1; // SCL cannot be read: no clock stretching
};

// Start-up function of level 10: registers the platform driver "i2c-gpio".
[[nodiscard]] int i2c_gpio_driver_register();

} // namespace vexmoor
