// export: make variables visible to the scripts run from here on, setting
// them first when given as name=value.

#include "command.h"
#include "environment.h"
#include "errno.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

static int do_export(int argc, char *argv[])
{
	int ret = COMMAND_SUCCESS;

	if (argc < 2)
		return COMMAND_ERROR_USAGE;

	for (int i = 1; i < argc; i++) {
		char *name = argv[i];
		char *value = strchr(name, '=');
		if (value)
			*value++ = 0;

		if (!*name) {
			printf("export: empty variable name\n");
			ret = COMMAND_ERROR;
			continue;
		}

		// A dotted name sets a device parameter, which may refuse the
		// value (setenv has reported it). A value the heap cannot hold
		// is refused too.
		int err = value ? setenv(name, value) : 0;
		if (!err)
			err = export_var(name);
		if (err < 0) {
			if (err == -ENOMEM)
				printf("export: out of memory\n");
			ret = COMMAND_ERROR;
		}
	}

	return ret;
}

VEXMOOR_COMMAND(export) = {
	.name = "export",
	.cmd = do_export,
	.usage = "export environment variables",
	.help = "Usage: export <var>[=value]\n"
		"export an environment variable to subsequently executed scripts\n",
};

} // namespace vexmoor
