// loadenv: unpack an environment image (normally /dev/env0) into a directory
// (normally /env), optionally keeping existing files or scrubbing the
// directory first.

#include "command.h"
#include "envfs.h"
#include "fs.h"
#include "getopt.h"
#include "libfile.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Reads the options, settles the image and directory, empties the directory if asked, and leaves
// the unpacking to envfs_load. Scrubbing must come first, as it would otherwise delete what was
// just loaded.
static int do_loadenv(int argc, char *argv[])
{
	unsigned int flags = 0;
	bool scrub = false;
	int opt;

	while ((opt = getopt(argc, argv, "ns")) > 0) {
		switch (opt) {
		case 'n':
			flags |= ENV_FLAG_NO_OVERWRITE;
			break;
		case 's':
			scrub = true;
			break;
		default:
			return COMMAND_ERROR_USAGE;
		}
	}

	// The arguments go by position, so a directory can be given only after an image: "loadenv -s
	// img" leaves optind at 2 and loads img into /env.
	const char *filename = argc > optind ? argv[optind] : default_environment_path;
	const char *dirname = argc > optind + 1 ? argv[optind + 1] : "/env";

	// The directory is removed whole and made anew, so -n then finds no old files to keep. If
	// either step fails, nothing is loaded.
	if (scrub) {
		int ret = unlink_recursive(dirname, nullptr);
		if (ret) {
			fprintf(2, "cannot remove %s: %s\n", dirname, strerror(ret));
			return 1;
		}
		ret = mkdir(dirname, 0);
		if (ret) {
			fprintf(2, "cannot create %s: %s\n", dirname, strerror(-ret));
			return COMMAND_ERROR;
		}
	}

	// The store has said what failed.
	printf("loading environment from %s\n", filename);
	return envfs_load(filename, dirname, flags) ? COMMAND_ERROR : COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(loadenv) = {
	.name = "loadenv",
	.cmd = do_loadenv,
	.usage = "Load environment from ENVFS into DIRECTORY (default: /dev/env0 -> /env).",
	.help = "Usage: loadenv OPTIONS [ENVFS] [DIRECTORY]\n"
		"-n\tdo not overwrite existing files\n"
		"-s\tscrub old environment\n"
		"Load environment from ENVFS into DIRECTORY (default: /dev/env0 -> /env).\n",
};

} // namespace vexmoor
