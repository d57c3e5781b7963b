// sh: run a script file in a variable context of its own, or, without
// arguments, a nested interactive shell.

#include "command.h"
#include "environment.h"
#include "shell.h"

namespace vexmoor {

static int do_sh(int argc, char *argv[])
{
	if (argc < 2)
		return run_shell();

	// The file name exactly as typed, without a PATH search; it is $0.
	// Pushing cannot fail (it allocates with the never-failing allocator),
	// and the pop takes off the context pushed here.
	(void)env_push_context();
	int ret = source_script(argv[1], argc - 1, argv + 1);
	(void)env_pop_context();
	return ret;
}

VEXMOOR_COMMAND(sh) = {
	.name = "sh",
	.cmd = do_sh,
	.usage = "run shell script",
	.help = "Usage: sh filename [arguments]\n\nExecute a shell script\n",
};

} // namespace vexmoor
