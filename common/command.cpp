// The command table: records from the linker-built section turned into one
// list sorted by name (aliases as records of their own), and the dispatch
// of a command line to its handler.

#include "command.h"
#include "complete.h"
#include "getopt.h"
#include "init.h"
#include "malloc.h"
#include "readline.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

constinit intrusive_list<&command::list> command_list;

static void insert_sorted(command *cmd)
{
	for (command &c : command_list) {
		if (strcmp(c.name, cmd->name) >= 0) {
			command_list.insert_before(c, *cmd);
			return;
		}
	}
	command_list.push_back(*cmd);
}

int register_command(command *cmd)
{
	insert_sorted(cmd);

	if (cmd->aliases) {
		for (const char **alias = cmd->aliases; *alias; alias++) {
			command *c = static_cast<command *>(xzalloc(sizeof(*c)));
			// The alias is the command under another name, on a node
			// of its own.
			c->cmd = cmd->cmd;
			c->complete = cmd->complete;
			c->help = cmd->help;
			c->name = *alias;
			char *usage = asprintf("alias for %s", cmd->name);
			if (!usage)
				panic("ERROR: out of memory\n");
			c->usage = usage;
			c->aliases = nullptr;
			insert_sorted(c);
		}
	}
	return 0;
}

command *find_cmd(const char *cmd)
{
	for (command &c : command_list)
		if (!strcmp(c.name, cmd))
			return &c;
	return nullptr;
}

void vexmoor_cmd_usage(command *cmdtp)
{
	if (cmdtp->help) {
		puts(cmdtp->help);
		puts("\n");
	} else {
		printf("%s - No help available.\n", cmdtp->name);
		puts("\n");
	}
}

int execute_command(int argc, char **argv)
{
	getopt_context gc;
	int ret;

	getopt_context_store(&gc);

	command *cmdtp = find_cmd(argv[0]);
	if (cmdtp) {
		ret = cmdtp->cmd(argc, argv);
		if (ret == COMMAND_ERROR_USAGE) {
			vexmoor_cmd_usage(cmdtp);
			ret = COMMAND_ERROR;
		}
	} else {
		printf("Unknown command '%s' - try 'help'\n", argv[0]);
		ret = COMMAND_ERROR;
	}

	getopt_context_restore(&gc);
	return ret;
}

static int init_command_list()
{
	for (command *cmd = __vexmoor_cmd_start; cmd != __vexmoor_cmd_end; cmd++) {
		int ret = register_command(cmd);
		if (ret)
			return ret;
	}
	// Tab offers the commands from now on.
	readline_set_completion(complete, complete_reset);
	return 0;
}
late_initcall(init_command_list);

int command_path_error(const char *verb, const char *path)
{
	printf("could not %s %s: %s\n", verb, path, errno_str());
	return COMMAND_ERROR;
}

} // namespace vexmoor
