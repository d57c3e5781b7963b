// automount: register a command that mounts a file system the first time a
// path below a mount point is used; list and remove such entries.

#include "command.h"
#include "fs.h"
#include "getopt.h"
#include "libfile.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

static int do_automount(int argc, char *argv[])
{
	bool make_dir = false;
	int opt;

	while ((opt = getopt(argc, argv, "lr:d")) > 0) {
		switch (opt) {
		case 'l':
			automount_print();
			return COMMAND_SUCCESS;
		case 'r':
			automount_remove(optarg);
			return COMMAND_SUCCESS;
		case 'd':
			make_dir = true;
			break;
		}
	}

	if (argc - optind != 2)
		return COMMAND_ERROR_USAGE;

	// A negative result would reach the shell as an "exit" of the script
	// that runs the command.
	if (make_dir && make_directory(argv[optind])) {
		printf("could not create %s: %s\n", argv[optind], errno_str());
		return COMMAND_ERROR;
	}

	int ret = automount_add(argv[optind], argv[optind + 1]);
	if (ret) {
		printf("adding automountpoint failed: %s\n", strerror(-ret));
		return COMMAND_ERROR;
	}
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(automount) = {
	.name = "automount",
	.cmd = do_automount,
	.usage = "automount [OPTIONS] <PATH> <cmd>",
	.help = "Usage: automount [OPTIONS] <PATH> <cmd>\n"
		"execute <cmd> when <PATH> is first accessed\n"
		"-l\tList currently registered automountpoints\n"
		"-d\tCreate the mount path\n"
		"-r <PATH>\tremove an automountpoint\n",
};

} // namespace vexmoor
