// dirname: store the directory part of a path in a variable, optionally
// relative to the mount point that serves the path.

#include "command.h"
#include "environment.h"
#include "fs.h"
#include "getopt.h"
#include "libbb.h"
#include "string.h"

namespace vexmoor {

static int do_dirname(int argc, char *argv[])
{
	bool relative = getopt_flag(argc, argv, 'V');

	if (argc < optind + 2)
		return COMMAND_ERROR_USAGE;

	char *name = argv[optind];
	const char *mount_point = relative ? get_mounted_path(name) : nullptr;
	char *dir = dirname(name);

	if (mount_point) {
		// The name may be the mount point itself, whose directory lies
		// outside the mount: only a leading mount path is skipped.
		size_t len = strlen(mount_point);
		if (!strncmp(dir, mount_point, len))
			dir += len;
	}

	// A variable that cannot be set (setenv has said why) fails the
	// command.
	if (setenv(argv[optind + 1], dir))
		return COMMAND_ERROR;
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(dirname) = {
	.name = "dirname",
	.cmd = do_dirname,
	.usage = "strip last component from file name",
	.help = "Usage: dirname [-V] NAME DIRNAME\n"
		"strip last componext of NAME and store into $DIRNAME\n"
		"-V return the path relative to the mountpoint.\n",
};

} // namespace vexmoor
