// delpart: delete partitions by name, with or without the /dev/ path.

#include "cdev.h"
#include "command.h"
#include "errno.h"
#include "libbb.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

namespace {

int do_delpart(int argc, char *argv[])
{
	if (argc < 2)
		return COMMAND_ERROR_USAGE;
	for (int i = 1; i < argc; i++) {
		// The argument is the shell's text, as long as it is.
		char *path = strdup(argv[i]);
		int ret = path ? devfs_del_partition(basename(path)) : -ENOMEM;
		free(path);
		if (ret) {
			printf("cannot delete %s: %s\n", argv[i], strerror(-ret));
			return COMMAND_ERROR;
		}
	}
	return COMMAND_SUCCESS;
}

} // namespace

VEXMOOR_COMMAND(delpart) = {
	.name = "delpart",
	.cmd = do_delpart,
	.complete = devfs_partition_complete,
	.usage = "delete partition(s)",
	.help = "Usage: delpart <part 1> [<part n>] \n"
		"Delete partitions previously added to a device with addpart.\n",
};

} // namespace vexmoor
