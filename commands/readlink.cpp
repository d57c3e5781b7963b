// readlink: store the text of a symbolic link, or the path it names, in a
// variable.

#include "command.h"
#include "environment.h"
#include "fs.h"
#include "getopt.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

constexpr int LINK_TEXT_MAX = 1023;

static int do_readlink(int argc, char *argv[])
{
	bool canonicalize = getopt_flag(argc, argv, 'f');

	if (argc < optind + 2)
		return COMMAND_ERROR_USAGE;

	const char *file = argv[optind];
	const char *var = argv[optind + 1];
	char realname[LINK_TEXT_MAX + 1];

	// The link text comes back unterminated.
	memset(realname, 0, sizeof(realname));
	if (readlink(file, realname, LINK_TEXT_MAX) < 0)
		goto err;

	if (canonicalize) {
		char *path = normalise_link(file, realname);
		if (!path)
			goto err;
		int ret = setenv(var, path);
		free(path);
		if (ret)
			return COMMAND_ERROR;
	} else if (setenv(var, realname)) {
		return COMMAND_ERROR;
	}
	return COMMAND_SUCCESS;

err:
	// Failing either way: what clearing the variable says adds nothing.
	(void)setenv(var, "");
	return COMMAND_ERROR;
}

VEXMOOR_COMMAND(readlink) = {
	.name = "readlink",
	.cmd = do_readlink,
	.usage = "read value of a symbolic link",
	.help = "Usage: readlink [-f] FILE REALNAME\n"
		"read value of a symbolic link and store into $REALNAME\n"
		"-f canonicalize by following first symlink",
};

} // namespace vexmoor
