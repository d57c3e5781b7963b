// gpio_get_value: a GPIO line's level as the command's result, so that a
// script tests a line with `if`.

#include "command.h"
#include "gpio.h"
#include "stdio.h"

namespace vexmoor {

static int do_gpio_get_value(int argc, char *argv[])
{
	if (argc < 2)
		return COMMAND_ERROR_USAGE;

	// The result is the level, so a line that is not there must say so
	// itself: a bare 1 would read as a high line.
	unsigned gpio;
	if (!gpio_parse_arg(argv, &gpio))
		return COMMAND_ERROR;

	return gpio_get_value(gpio);
}

VEXMOOR_COMMAND(gpio_get_value) = {
	.name = "gpio_get_value",
	.cmd = do_gpio_get_value,
	.usage = "return value of a gpio pin",
	.help = "Usage: gpio_get_value <gpio>\n"
		"get the value of an gpio input pin\n",
};

} // namespace vexmoor
