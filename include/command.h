// Shell commands: static records collected by the linker into the section
// .vexmoor_cmd, turned into one sorted list at start-up.
#pragma once

#include "compiler.h"
#include "intrusive_list.h"

namespace vexmoor {

struct string_list;

constexpr int COMMAND_SUCCESS = 0;
constexpr int COMMAND_ERROR = 1;
constexpr int COMMAND_ERROR_USAGE = 2;

struct command {
	const char *name;
	const char **aliases;
	int (*cmd)(int argc, char *argv[]);
	int (*complete)(string_list *sl, char *instr);
	const char *usage;
	list_node list; // in command_list
	const char *help;
};

extern "C" command __vexmoor_cmd_start[];
extern "C" command __vexmoor_cmd_end[];
extern intrusive_list<&command::list> command_list;

[[nodiscard]] int register_command(command *cmd);
command *find_cmd(const char *cmd);
[[nodiscard]] int execute_command(int argc, char **argv);
void vexmoor_cmd_usage(command *cmdtp);

// Prints "could not VERB PATH: ERROR" (the text of errno) and gives
// COMMAND_ERROR.
int command_path_error(const char *verb, const char *path);

// What the commands that act on each path they are given share (mkdir, rm,
// rmdir): act(path) on each of the count paths in turn, 0 or a failure with
// errno set; the first failure ends the command with command_path_error.
template <typename Act>
int command_each_path(int count, char *const paths[], const char *verb, Act act)
{
	for (int i = 0; i < count; i++)
		if (act(paths[i]))
			return command_path_error(verb, paths[i]);
	return COMMAND_SUCCESS;
}

} // namespace vexmoor

// Enters a command record into the table; the record is named
// __vexmoor_cmd_<name>. Its list link is written at start-up, so the record
// lives in a writable section.
#define VEXMOOR_COMMAND(_name)                                                          \
	extern "C" ::vexmoor::command __vexmoor_cmd_##_name;                            \
	VEXMOOR_USED VEXMOOR_ALIGNED(alignof(::vexmoor::command))                       \
		VEXMOOR_SECTION(".vexmoor_cmd." #_name) constinit ::vexmoor::command __vexmoor_cmd_##_name
