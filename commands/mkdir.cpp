// mkdir: make directories, with -p also every missing parent.

#include "command.h"
#include "errno.h"
#include "fs.h"
#include "getopt.h"
#include "libfile.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Runs one callback over the given paths through command_each_path; -p, captured by value, picks
// make_directory instead of a plain mkdir.
static int do_mkdir(int argc, char *argv[])
{
	int parent = getopt_only_flag(argc, argv, 'p');
	if (parent < 0)
		return COMMAND_ERROR;

	if (optind == argc)
		return COMMAND_ERROR_USAGE;

	return command_each_path(argc - optind, argv + optind, "create", [parent](const char *path) {
		if (!parent)
			return mkdir(path, 0);
		int ret = make_directory(path);
		// With -p an -EEXIST result counts as success, so repeating the command on the same path
		// does not fail.
		return ret == -EEXIST ? 0 : ret;
	});
}

VEXMOOR_COMMAND(mkdir) = {
	.name = "mkdir",
	.cmd = do_mkdir,
	.usage = "make directories",
	.help = "Usage: mkdir [directories]\n"
		"Create new directories\n",
};

} // namespace vexmoor
