// GPIO lines of the i.MX28 pin controller: five banks of 32, numbered
// bank * 32 + index.
#pragma once

namespace vexmoor {

constexpr unsigned MXS_GPIO_COUNT = 160;

constexpr bool gpio_is_valid(unsigned long long gpio)
{
	return gpio < MXS_GPIO_COUNT;
}

// The line a shell argument names: false for anything but a whole number
// (decimal, 0x hex or 0 octal) of a line that exists.
bool gpio_parse(const char *text, unsigned *gpio);
// The line argv[1] names for the gpio command argv[0] and, where value is
// given, the level argv[2] gives (as gpio_parse_value); otherwise prints
// "CMD: invalid gpio TEXT" or the level's message and gives false.
[[nodiscard]] bool gpio_parse_arg(char *const argv[], unsigned *gpio, int *value = nullptr);
// The level a shell argument gives (any number but 0 is high); a number
// too large for 64 bits, which would wrap round (2^64 to low), prints
// "NUMBER: number too large" and gives false.
[[nodiscard]] bool gpio_parse_value(const char *text, int *value);

// Output enable off; -EINVAL for a line beyond the banks.
[[nodiscard]] int gpio_direction_input(unsigned gpio);
// The output value first, then the output enable; -EINVAL beyond the banks.
[[nodiscard]] int gpio_direction_output(unsigned gpio, int value);
// Sets the output value (non-zero: high); a line beyond the banks is left
// alone.
void gpio_set_value(unsigned gpio, int value);
// The line's level, 0 or 1; -EINVAL beyond the banks.
[[nodiscard]] int gpio_get_value(unsigned gpio);

} // namespace vexmoor
