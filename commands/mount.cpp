// mount: mount a file system on a directory, or list what is mounted.

#include "command.h"
#include "fs.h"
#include "getopt.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Without arguments prints one line per mounted file system; otherwise works out device, type and
// mountpoint from the options and the remaining words and makes a single mount call. The type
// stays null when none is given, which also selects the wording of the -EINVAL message.
static int do_mount(int argc, char *argv[])
{
	if (argc == 1) {
		for_each_mount([](const mount_entry &m) {
			printf("%s on %s type %s\n", m.device, m.path, m.type);
		});
		return COMMAND_SUCCESS;
	}

	const char *type = nullptr;
	int opt;
	while ((opt = getopt(argc, argv, "t:")) > 0) {
		if (opt == 't')
			type = optarg;
	}

	if (argc - optind < 2)
		return COMMAND_ERROR_USAGE;

	const char *device = argv[optind];
	const char *mountpoint;
	// Three words are read as device, type, mountpoint, and the type in the middle replaces one
	// given with -t. With two words the type is whatever -t set, or null.
	if (argc - optind == 3) {
		type = argv[optind + 1];
		mountpoint = argv[optind + 2];
	} else {
		mountpoint = argv[optind + 1];
	}

	int ret = mount(device, type, mountpoint);
	// No type found on the device, or the type's driver refused it.
	if (ret == -EINVAL) {
		if (type)
			printf("mount: %s: no %s file system\n", device, type);
		else
			printf("mount: %s: no known file system\n", device);
		return COMMAND_ERROR;
	}
	if (ret) {
		perror("mount");
		return COMMAND_ERROR;
	}
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(mount) = {
	.name = "mount",
	.cmd = do_mount,
	.usage = "Mount a filesystem of a given type to a mountpoint or list mounted filesystems.",
	.help = "Usage: mount [[-t <fstype] <device> <mountpoint>]\n"
		"Mount a filesystem of a given type to a mountpoint.\n"
		"If no fstype is specified, try to detect it automatically.\n"
		"If no argument is given, list mounted filesystems.\n",
};

} // namespace vexmoor
