// readlink on a file tree: the text of a link as stored, and with -f the
// path it names, made absolute against the link's own directory ("." and
// ".." resolved wherever they stand), for relative and absolute link texts
// and for links named relative to the current directory.
#include <gtest/gtest.h>

#include <string>

#include "cmd_runner.h"
#include "environment.h"
#include "filecmd_fixture.h"
#include "libfile.h"

TEST_COMMAND(readlink);

namespace {

class ReadlinkTree : public test::filecmd_test {};

std::string var(const char *name)
{
	const char *v = vexmoor::getenv(name);
	return v ? v : "(unset)";
}

TEST_F(ReadlinkTree, TextAndNamedPath)
{
	ASSERT_EQ(vexmoor::make_directory("/a/b"), 0);
	write_string("/a/b/target", "x");
	ASSERT_EQ(vexmoor::symlink("b/target", "/a/rel"), 0);
	ASSERT_EQ(vexmoor::symlink("/a/b/target", "/a/abs"), 0);
	ASSERT_EQ(vexmoor::symlink("../a/./b/../b/target", "/a/up"), 0);

	struct {
		const char *link;
		const char *text;
		const char *named;
	} const cases[] = {
		{"/a/rel", "b/target", "/a/b/target"},
		{"/a/abs", "/a/b/target", "/a/b/target"},
		{"/a/up", "../a/./b/../b/target", "/a/b/target"},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(test::run_cmd(__vexmoor_cmd_readlink, {"readlink", c.link, "v"}), 0) << c.link;
		EXPECT_EQ(var("v"), c.text) << c.link;
		EXPECT_EQ(test::run_cmd(__vexmoor_cmd_readlink, {"readlink", "-f", c.link, "v"}), 0) << c.link;
		EXPECT_EQ(var("v"), c.named) << c.link;
	}
	// A link named relative to the current directory: the path it names
	// is below that directory, not below "/".
	ASSERT_EQ(vexmoor::chdir("/a"), 0);
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_readlink, {"readlink", "-f", "rel", "v"}), 0);
	EXPECT_EQ(var("v"), "/a/b/target");
	ASSERT_EQ(vexmoor::chdir("/a/b"), 0);
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_readlink, {"readlink", "-f", "../up", "v"}), 0);
	EXPECT_EQ(var("v"), "/a/b/target");
	ASSERT_EQ(vexmoor::chdir("/"), 0);
	EXPECT_EQ(vexmoor::setenv("v", nullptr), 0);
}

} // namespace
