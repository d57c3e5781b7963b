// gpio_direction_input: makes a GPIO line an input.

#include "command.h"
#include "gpio.h"
#include "stdio.h"

namespace vexmoor {

// Turns the argument into a line number with gpio_parse_arg before touching the line. Any non-zero
// return from gpio_direction_input becomes COMMAND_ERROR, so the caller sees failure but not the
// error code.
static int do_gpio_direction_input(int argc, char *argv[])
{
	if (argc < 2)
		return COMMAND_ERROR_USAGE;

	unsigned gpio;
	if (!gpio_parse_arg(argv, &gpio))
		return COMMAND_ERROR;

	return gpio_direction_input(gpio) ? COMMAND_ERROR : COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(gpio_direction_input) = {
	.name = "gpio_direction_input",
	.cmd = do_gpio_direction_input,
	.usage = "set direction of a gpio pin to input",
	.help = "Usage: gpio_direction_input <gpio>\n"
		"set direction of a gpio pin to input\n",
};

} // namespace vexmoor
