// printenv: print one variable (or device parameter), or every variable
// visible from the current context.

#include "command.h"
#include "environment.h"
#include "stdio.h"

namespace vexmoor {

static void print_vars(variable_list *l)
{
	for (variable_d &v : *l)
		printf("%s=%s\n", var_name(&v), var_val(&v));
}

static int do_printenv(int argc, char *argv[])
{
	if (argc == 2) {
		const char *val = getenv(argv[1]);
		if (!val) {
			printf("## Error: \"%s\" not defined\n", argv[1]);
			return COMMAND_ERROR;
		}
		printf("%s=%s\n", argv[1], val);
		return COMMAND_SUCCESS;
	}

	// Any other number of arguments lists everything.
	env_context *c = get_current_context();
	printf("locals:\n");
	print_vars(&c->local);
	printf("globals:\n");
	for (; c; c = c->parent)
		print_vars(&c->global);
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(printenv) = {
	.name = "printenv",
	.cmd = do_printenv,
	.usage = "Print value of one or all environment variables.",
	.help = "Usage: printenv [variable]\n"
		"Print value of one or all environment variables.\n",
};

} // namespace vexmoor
