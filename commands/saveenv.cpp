// saveenv: pack a directory (normally /env) into an environment image on the
// persistent storage device. The environment store does the work; this
// reads the arguments.

#include "command.h"
#include "envfs.h"
#include "stdio.h"

namespace vexmoor {

static int do_saveenv(int argc, char *argv[])
{
	printf("saving environment\n");

	const char *filename = argc > 1 ? argv[1] : default_environment_path;
	const char *dirname = argc > 2 ? argv[2] : "/env";

	// The store has said what failed.
	if (envfs_save(filename, dirname)) {
		printf("saveenv failed\n");
		return COMMAND_ERROR;
	}
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(saveenv) = {
	.name = "saveenv",
	.cmd = do_saveenv,
	.usage = "save environment to persistent storage",
	.help = "Usage: saveenv [envfs] [directory]\n"
		"Save the files in <directory> to the persistent storage device <envfs>.\n",
};

} // namespace vexmoor
