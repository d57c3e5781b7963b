// rm: remove files, with -r also directories and everything below them.

#include "command.h"
#include "fs.h"
#include "getopt.h"
#include "libfile.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Removes the given paths through command_each_path, whose callback uses unlink, or
// unlink_recursive when -r is given. The option has to be parsed first, because optind then marks
// where the paths begin.
static int do_rm(int argc, char *argv[])
{
	int recursive = getopt_only_flag(argc, argv, 'r');
	if (recursive < 0)
		return COMMAND_ERROR_USAGE;

	if (argc < 2)
		return COMMAND_ERROR_USAGE;

	return command_each_path(argc - optind, argv + optind, "remove", [recursive](const char *path) {
		if (!recursive)
			return unlink(path);
		int ret = unlink_recursive(path, nullptr);
		if (ret)
			errno = ret;
		return ret;
	});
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
