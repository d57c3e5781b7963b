// gpio_set_value: sets a GPIO line's output value.

#include "command.h"
#include "gpio.h"

namespace vexmoor {

// Parses the line and the value together, then hands both to gpio_set_value. No result is taken
// from that call, so once the arguments parse the command reports success.
static int do_gpio_set_value(int argc, char *argv[])
{
	if (argc < 3)
		return COMMAND_ERROR_USAGE;

	unsigned gpio;
	int value;
	if (!gpio_parse_arg(argv, &gpio, &value))
		return COMMAND_ERROR;

	gpio_set_value(gpio, value);
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(gpio_set_value) = {
	.name = "gpio_set_value",
	.cmd = do_gpio_set_value,
	.usage = "set a gpio's output value",
	.help = "Usage: gpio_set_value <gpio> <value>\n"
		"set the value of an gpio output pin\n",
};

} // namespace vexmoor
