// basename and dirname as functions and as commands that store into a
// variable, and readlink's clean failure while no link can be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd_runner.h"
#include "console_capture.h"
#include "environment.h"
#include "libbb.h"

// Basename and dirname are tested first as plain functions on a table of paths, then as commands
// that store their result in an environment variable. Readlink is tested only for its failures.
// Variables persist from one command to the next, so the order of steps matters: a check for
// removal needs a value left there by an earlier step. Status 2 stands for a wrong number of
// words, 1 for a failed operation.
TEST_COMMAND(basename);
TEST_COMMAND(dirname);
TEST_COMMAND(readlink);

namespace {

// Maps a missing variable to a visible text, since a std::string must not be built from a null
// pointer.
std::string var(const char *name)
{
	const char *v = vexmoor::getenv(name);
	return v ? v : "(unset)";
}

TEST(UtilsPath, BasenameAndDirnameTable)
{
	// A trailing slash leaves an empty base name, so "/a/" splits into "" and "/a", unlike the
	// POSIX functions, which ignore that slash.
	struct {
		const char *path;
		const char *base;
		const char *dir;
	} cases[] = {
		{"/a/b", "b", "/a"},
		{"/x", "x", "/"},
		{"x", "x", "."},
		{"/a/", "", "/a"},
		{"/", "", "/"},
		{"a/b/c", "c", "a/b"},
		{"", "", "."},
		{"//a", "a", "/"},
	};
	for (auto &c : cases) {
		// Both functions take a writable buffer, so each gets a fresh copy, and the first result
		// is compared before p is assigned again.
		std::string p = c.path;
		EXPECT_STREQ(vexmoor::basename(p.data()), c.base) << c.path;
		p = c.path;
		EXPECT_STREQ(vexmoor::dirname(p.data()), c.dir) << c.path;
	}
}

TEST(UtilsPath, Commands)
{
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_basename, {"basename", "/boot/zImage", "pb"}), 0);
	EXPECT_EQ(var("pb"), "zImage");
	// pb still holds "zImage" from the step above, which is what makes its removal visible.
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_basename, {"basename", "/boot/", "pb"}), 0);
	EXPECT_EQ(var("pb"), "(unset)") << "an empty result removes the variable";
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_basename, {"basename", "/boot"}), 2);
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_basename, {"basename", "a", "b", "c"}), 2);

	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_dirname, {"dirname", "/env/bin/init", "pd"}), 0);
	EXPECT_EQ(var("pd"), "/env/bin");
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_dirname, {"dirname", "init", "pd"}), 0);
	EXPECT_EQ(var("pd"), ".");
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_dirname, {"dirname", "pd"}), 2);
	// Without the option just one word is left, too few for a path and a variable name.
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_dirname, {"dirname", "-V", "/a"}), 2)
		<< "the option is not a name";
	// Everything is served by the root for now: -V leaves the path
	// relative to "/".
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_dirname, {"dirname", "-V", "/env/bin/init", "pd"}), 0);
	EXPECT_EQ(var("pd"), "env/bin");
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_dirname, {"dirname", "/env/bin/init", "-V", "pd"}), 0)
		<< "options may follow the names";
	EXPECT_EQ(var("pd"), "env/bin");
}

TEST(UtilsPath, ReadlinkFailsCleanly)
{
	EXPECT_EQ(vexmoor::setenv("rl", "old"), 0);
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_readlink, {"readlink", "/env/nonlink", "rl"}), 1);
	EXPECT_EQ(var("rl"), "(unset)") << "the variable is unset on failure";
	// The failed call above removed the variable, so it is set again to make a second removal
	// visible.
	EXPECT_EQ(vexmoor::setenv("rl", "old"), 0);
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_readlink, {"readlink", "-f", "/env/nonlink", "rl"}), 1);
	EXPECT_EQ(var("rl"), "(unset)");
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_readlink, {"readlink", "-f", "x"}), 2);
}

} // namespace
