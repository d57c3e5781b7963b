// The global command: creating, setting, setting by prefix, and its usage
// errors, through the command dispatch as the shell runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command.h"
#include "console_capture.h"
#include "globalvar.h"
#include "param.h"

// Runs the global command on word lists and reads the outcome back from the parameters of
// global_device. The run() helper registers the command on its first call only, whichever test
// that is, while global() maps a missing variable to "(none)" to tell it from an empty one. No
// test removes what it creates, so each uses variable names of its own.
extern "C" vexmoor::command __vexmoor_cmd_global;

namespace {

using namespace vexmoor;

int run(std::vector<std::string> words)
{
	static bool registered = false;
	if (!registered) {
		EXPECT_EQ(register_command(&__vexmoor_cmd_global), 0);
		registered = true;
	}
	// The pointers refer to the strings in words, which run() owns as a copy until it returns.
	std::vector<char *> argv;
	for (auto &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	return execute_command(static_cast<int>(words.size()), argv.data());
}

std::string global(const char *name)
{
	const char *v = dev_get_param(&global_device, name);
	return v ? v : "(none)";
}

TEST(GlobalCommand, CreateOnceThenSet)
{
	EXPECT_EQ(run({"global", "gx"}), 0);
	EXPECT_EQ(run({"global", "gx"}), 1) << "the variable exists already";
	EXPECT_EQ(global("gx"), "");
	EXPECT_EQ(run({"global", "gx=1"}), 0);
	EXPECT_EQ(global("gx"), "1");
	EXPECT_EQ(run({"global", "gx"}), 1);
	EXPECT_EQ(global("gx"), "1") << "a second creation leaves the value";
	EXPECT_EQ(run({"global", "gx="}), 0);
	EXPECT_EQ(global("gx"), "") << "an empty value is stored as none";
}

TEST(GlobalCommand, FirstEqualsSplits)
{
	EXPECT_EQ(run({"global", "geq=b=c"}), 0);
	EXPECT_EQ(global("geq"), "b=c");
	// A split at the last equals sign would have made this name, with the value "c".
	EXPECT_EQ(global("geq=b"), "(none)");
}

TEST(GlobalCommand, SetByPrefix)
{
	EXPECT_EQ(run({"global", "gpre.base=a"}), 0);
	EXPECT_EQ(run({"global", "gpre.dyn.root=b"}), 0);
	// Shares "gpre" but lacks the dot, so the prefix "gpre." must pass it by.
	EXPECT_EQ(run({"global", "gprex=c"}), 0);
	EXPECT_EQ(run({"global", "-r", "gpre.=z"}), 0);
	EXPECT_EQ(global("gpre.base"), "z");
	EXPECT_EQ(global("gpre.dyn.root"), "z");
	EXPECT_EQ(global("gprex"), "c");
	// Without an equals sign, -r empties the matches but keeps them: "" rather than "(none)".
	EXPECT_EQ(run({"global", "-r", "gpre."}), 0);
	EXPECT_EQ(global("gpre.base"), "");
	EXPECT_EQ(global("gpre.dyn.root"), "");
	EXPECT_EQ(run({"global", "-r", "gnew=1"}), 0);
	EXPECT_EQ(global("gnew"), "(none)") << "-r creates nothing";
}

TEST(GlobalCommand, UsageErrorsPrintTheHelp)
{
	struct {
		std::vector<std::string> argv;
	} cases[] = {
		{{"global"}},
		{{"global", "-r", "a=b", "c"}},
		{{"global", "a", "b"}},
	};
	for (auto &c : cases) {
		test::capture_start();
		EXPECT_EQ(run(c.argv), 1);
		// Searching backwards from position 0 can match only there, so the output must begin with
		// the usage line.
		EXPECT_EQ(test::captured().rfind("Usage: global [-r] <var>[=<value]\n", 0), 0u)
			<< test::captured();
	}
}

} // namespace
