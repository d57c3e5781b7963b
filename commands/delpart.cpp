// delpart: delete partitions by name, with or without the /dev/ path.

#include "cdev.h"
#include "command.h"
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
		char *path = xstrdup(argv[i]);
		int ret = devfs_del_partition(basename(path));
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
