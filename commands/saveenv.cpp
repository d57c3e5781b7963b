// saveenv: pack a directory (normally /env) into an environment image on the
// persistent storage device.

#include "command.h"
#include "envfs.h"
#include "errno.h"
#include "fcntl.h"
#include "fs.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

namespace {

// Devices that cannot erase or protect say so with ENOSYS; that is no
// failure here.
bool failed(int ret)
{
	return ret < 0 && ret != -ENOSYS;
}

} // namespace

static int do_saveenv(int argc, char *argv[])
{
	printf("saving environment\n");

	const char *filename = argc > 1 ? argv[1] : default_environment_path;
	const char *dirname = argc > 2 ? argv[2] : "/env";

	int fd = open(filename, O_WRONLY | O_CREAT);
	if (fd < 0) {
		printf("could not open %s: %s\n", filename, errno_str());
		return 1;
	}
	int ret = protect(fd, ~size_t(0), 0, 0);
	if (failed(ret)) {
		printf("could not unprotect %s: %s\n", filename, errno_str());
		close(fd);
		return 1;
	}
	ret = erase(fd, ~size_t(0), 0);
	if (failed(ret)) {
		printf("could not erase %s: %s\n", filename, errno_str());
		close(fd);
		return 1;
	}
	close(fd);

	ret = envfs_save(filename, dirname);
	if (ret) {
		printf("saveenv failed\n");
		return ret;
	}

	fd = open(filename, O_WRONLY | O_CREAT);
	if (fd < 0) {
		printf("could not open %s: %s\n", filename, errno_str());
		return 1;
	}
	ret = protect(fd, ~size_t(0), 0, 1);
	close(fd);
	if (failed(ret)) {
		printf("could not protect %s: %s\n", filename, errno_str());
		return 1;
	}
	return 0;
}

VEXMOOR_COMMAND(saveenv) = {
	.name = "saveenv",
	.cmd = do_saveenv,
	.usage = "save environment to persistent storage",
	.help = "Usage: saveenv [envfs] [directory]\n"
		"Save the files in <directory> to the persistent storage device <envfs>.\n",
};

} // namespace vexmoor
