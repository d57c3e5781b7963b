// cp: copy files, one onto another or several into a directory.

#include "command.h"
#include "fs.h"
#include "getopt.h"
#include "libbb.h"
#include "libfile.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Copies each source with copy_file, in order, to the last argument. An existing directory there
// receives each copy under its source's base name; otherwise it is the destination itself and only
// one source is accepted.
static int do_cp(int argc, char *argv[])
{
	int verbose = getopt_flag(argc, argv, 'v');

	if (argc - optind < 2)
		return COMMAND_ERROR_USAGE;

	const char *target = argv[argc - 1];
	struct stat s;
	// A target that cannot be examined counts as a plain file name; s is read only after stat
	// succeeds.
	bool target_is_dir = !stat(target, &s) && S_ISDIR(s.st_mode);

	if (argc - optind > 2 && !target_is_dir) {
		printf("cp: target `%s' is not a directory\n", target);
		return COMMAND_ERROR;
	}

	for (int i = optind; i < argc - 1; i++) {
		int ret;
		if (target_is_dir) {
			char *dst = concat_path_file(target, basename(argv[i]));
			if (!dst) {
				printf("cp: out of memory\n");
				return COMMAND_ERROR;
			}
			ret = copy_file(argv[i], dst, verbose);
			free(dst);
		} else {
			ret = copy_file(argv[i], target, verbose);
		}
		if (ret)
			return ret;
	}
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(cp) = {
	.name = "cp",
	.cmd = do_cp,
	.usage = "copy files",
	.help = "Usage: cp [-v] <source> <destination>\n"
		"copy file from <source> to <destination>.\n",
};

} // namespace vexmoor
