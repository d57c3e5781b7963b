// mkdir: make directories, with -p also every missing parent.

#include "command.h"
#include "errno.h"
#include "fs.h"
#include "getopt.h"
#include "libfile.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

static int do_mkdir(int argc, char *argv[])
{
	bool parent = false;
	int opt;

	while ((opt = getopt(argc, argv, "p")) > 0) {
		if (opt != 'p')
			return COMMAND_ERROR;
		parent = true;
	}

	if (optind == argc)
		return COMMAND_ERROR_USAGE;

	for (int i = optind; i < argc; i++) {
		int ret;
		if (parent) {
			ret = make_directory(argv[i]);
			if (ret == -EEXIST)
				ret = 0;
		} else {
			ret = mkdir(argv[i], 0);
		}
		if (ret) {
			printf("could not create %s: %s\n", argv[i], errno_str());
			return COMMAND_ERROR;
		}
	}
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(mkdir) = {
	.name = "mkdir",
	.cmd = do_mkdir,
	.usage = "make directories",
	.help = "Usage: mkdir [directories]\n"
		"Create new directories\n",
};

} // namespace vexmoor
