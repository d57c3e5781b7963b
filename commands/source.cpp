// source (and "."): run a script file in the current variable context, so
// that it may set its caller's variables.

#include "command.h"
#include "libfile.h"
#include "malloc.h"
#include "shell.h"
#include "string.h"

namespace vexmoor {

static int do_source(int argc, char *argv[])
{
	if (argc < 2)
		return COMMAND_ERROR_USAGE;

	char *found = nullptr;
	const char *path = argv[1];
	if (!strchr(path, '/')) {
		found = find_execable(path);
		if (!found)
			return COMMAND_ERROR;
		path = found;
	}

	// $0 is the name as typed.
	int ret = source_script(path, argc - 1, argv + 1);
	free(found);
	return ret;
}

constinit static const char *source_aliases[] = {".", nullptr};

VEXMOOR_COMMAND(source) = {
	.name = "source",
	.aliases = source_aliases,
	.cmd = do_source,
	.usage = "execute shell script in current shell environment",
	.help = "Usage: .  filename [arguments]\n"
		"or     source filename [arguments]\n"
		"\n"
		"Read  and  execute  commands  from filename in the current shell\n"
		"environment and return the exit status of the last command  exe-\n"
		"cuted from filename\n",
};

} // namespace vexmoor
