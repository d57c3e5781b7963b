// reset: resets the chip, after shutting the devices down unless forced.

#include "command.h"
#include "complete.h"
#include "common.h"
#include "getopt.h"

namespace vexmoor {

static int do_reset(int argc, char *argv[])
{
	bool shutdown = true;
	int opt;

	while ((opt = getopt(argc, argv, "f")) > 0) {
		switch (opt) {
		case 'f':
			shutdown = false;
			break;
		default:
			return COMMAND_ERROR_USAGE;
		}
	}

	if (shutdown)
		shutdown_vexmoor();
	reset_cpu(0);
}

VEXMOOR_COMMAND(reset) = {
	.name = "reset",
	.cmd = do_reset,
	.complete = empty_complete,
	.usage = "Perform RESET of the CPU",
	.help = "Usage: reset [-f]\n"
		"Perform RESET of the CPU.\n"
		"-f\tforce RESET, don't call shutdown\n",
};

} // namespace vexmoor
