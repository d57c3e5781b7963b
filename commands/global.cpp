// global: create or set global variables.

#include "command.h"
#include "environment.h"
#include "errno.h"
#include "getopt.h"
#include "globalvar.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Splits the single argument at its first '=' in place, then takes one of two ways. With -r the
// name is a match, handled whole by globalvar_set_match, and a missing value counts as empty.
// Otherwise the variable is created first and then set through setenv under its full name: "a=1"
// ends as setenv("global.a", "1").
static int do_global(int argc, char *argv[])
{
	bool set_match = getopt_flag(argc, argv, 'r');

	if (argc != optind + 1)
		return COMMAND_ERROR_USAGE;

	char *name = argv[optind];
	char *value = strchr(name, '=');
	if (value)
		*value++ = 0;

	if (set_match) {
		if (globalvar_set_match(name, value ? value : "")) {
			printf("global: out of memory\n");
			return 1;
		}
		return 0;
	}

	int ret = globalvar_add_simple(name);
	// A script may create variables until the heap is full.
	if (ret == -ENOMEM) {
		printf("global: out of memory\n");
		return 1;
	}
	// With a value, an error other than -ENOMEM does not stop the command: setenv below decides
	// the result.
	if (!value)
		return ret ? 1 : 0;

	char *var = asprintf("global.%s", name);
	if (!var) {
		printf("global: out of memory\n");
		return 1;
	}
	ret = setenv(var, value);
	free(var);
	return ret ? 1 : 0;
}

VEXMOOR_COMMAND(global) = {
	.name = "global",
	.cmd = do_global,
	.usage = "create or set global variables",
	.help = "Usage: global [-r] <var>[=<value]\n"
		"add a new global variable named <var>, optionally set to <value>\n"
		"-r to set a value to of all globalvars beginning with 'match'",
};

} // namespace vexmoor
