// rm: remove files, with -r also directories and everything below them.

#include "command.h"
#include "fs.h"
#include "getopt.h"
#include "libfile.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

static int do_rm(int argc, char *argv[])
{
	bool recursive = false;
	int opt;

	while ((opt = getopt(argc, argv, "r")) > 0) {
		if (opt != 'r')
			return COMMAND_ERROR_USAGE;
		recursive = true;
	}

	if (argc < 2)
		return COMMAND_ERROR_USAGE;

	for (int i = optind; i < argc; i++) {
		int ret;
		if (recursive) {
			ret = unlink_recursive(argv[i], nullptr);
			if (ret)
				errno = ret;
		} else {
			ret = unlink(argv[i]);
		}
		if (ret) {
			printf("could not remove %s: %s\n", argv[i], errno_str());
			return COMMAND_ERROR;
		}
	}
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(rm) = {
	.name = "rm",
	.cmd = do_rm,
	.usage = "remove files",
	.help = "Usage: rm [OPTIONS] [FILES]\n"
		"Remove files\n"
		"-r  remove directories and their contents recursively\n",
};

} // namespace vexmoor
