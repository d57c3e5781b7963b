// Runs one command record's handler the way the dispatcher does (a fresh
// option parser state), with the arguments as the shell would pass them.
#pragma once

#include <string>
#include <vector>

#include "command.h"
#include "getopt.h"

namespace test {

inline int run_cmd(vexmoor::command &cmd, std::vector<std::string> args)
{
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	vexmoor::getopt_context gc;
	vexmoor::getopt_context_store(&gc);
	int ret = cmd.cmd(static_cast<int>(args.size()), argv.data());
	vexmoor::getopt_context_restore(&gc);
	return ret;
}

} // namespace test

// The record of a command, as the command table holds it.
#define TEST_COMMAND(name) extern "C" vexmoor::command __vexmoor_cmd_##name
