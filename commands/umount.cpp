// umount: unmount the file system mounted on a directory.

#include "command.h"
#include "errno.h"
#include "fs.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

static int do_umount(int argc, char *argv[])
{
	if (argc != 2)
		return COMMAND_ERROR_USAGE;

	// A mount with a descriptor or directory open on it is refused as busy.
	int ret = umount(argv[1]);
	if (ret == -EINVAL) {
		printf("umount: %s: not a mount point\n", argv[1]);
		return COMMAND_ERROR;
	}
	if (ret) {
		perror("umount");
		return COMMAND_ERROR;
	}
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(umount) = {
	.name = "umount",
	.cmd = do_umount,
	.usage = "umount a filesystem",
	.help = "Usage: umount <mountpoint>\n"
		"umount a filesystem mounted on a specific mountpoint\n",
};

} // namespace vexmoor
