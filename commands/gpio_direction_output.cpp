// gpio_direction_output: makes a GPIO line an output with the value given.

#include "command.h"
#include "gpio.h"

namespace vexmoor {

static int do_gpio_direction_output(int argc, char *argv[])
{
	if (argc < 3)
		return COMMAND_ERROR_USAGE;

	unsigned gpio;
	int value;
	if (!gpio_parse_arg(argv, &gpio, &value))
		return COMMAND_ERROR;

	return gpio_direction_output(gpio, value) ? COMMAND_ERROR : COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(gpio_direction_output) = {
	.name = "gpio_direction_output",
	.cmd = do_gpio_direction_output,
	.usage = "set direction of a gpio pin to output",
	.help = "Usage: gpio_direction_output <gpio> <value>\n"
		"set direction of a gpio pin to output\n",
};

} // namespace vexmoor
