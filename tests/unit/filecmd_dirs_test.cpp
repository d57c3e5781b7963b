// cd, pwd, mkdir and rmdir over a RAM file system.
#include "filecmd_fixture.h"

// Each test lays out a small tree, runs the commands through run_captured and checks the status,
// the message and, by exists() or a following pwd, the state left behind. A call that lacks a
// needed name gives status 2, a failed operation status 1. State carries over from one call to the
// next within a test, so the order of the calls matters.
TEST_COMMAND(cd);
TEST_COMMAND(pwd);
TEST_COMMAND(mkdir);
TEST_COMMAND(rmdir);

namespace {

using test::cmd_result;
using test::run_captured;

class FilecmdDirs : public test::filecmd_test {};

TEST_F(FilecmdDirs, CdAndPwd)
{
	ASSERT_EQ(vexmoor::mkdir("/a", 0), 0);
	ASSERT_EQ(vexmoor::mkdir("/a/b", 0), 0);
	write_string("/f", "");

	struct {
		std::vector<std::string> args;
		cmd_result expect;
		const char *cwd;
	} cases[] = {
		{{"cd", "/a"}, {0, ""}, "/a"},
		{{"cd", "b"}, {0, ""}, "/a/b"},
		{{"cd", ".."}, {0, ""}, "/a"},
		{{"cd"}, {0, ""}, "/"},
		{{"cd", "a/b/../b"}, {0, ""}, "/a/b"},
		{{"cd", "/nope"}, {1, "chdir: No such file or directory\n"}, "/a/b"},
		{{"cd", "/f"}, {1, "chdir: Not a directory\n"}, "/a/b"},
	};
	// The rows run in order, each from the directory the row before left: cd b reaches /a/b
	// because /a is current. A bare cd goes to /, and the two failing rows must leave pwd at /a/b.
	for (auto &c : cases) {
		EXPECT_EQ(run_captured(__vexmoor_cmd_cd, c.args), c.expect) << c.args.back();
		EXPECT_EQ(run_captured(__vexmoor_cmd_pwd, {"pwd"}), (cmd_result{0, std::string(c.cwd) + "\n"}));
	}
}

TEST_F(FilecmdDirs, Mkdir)
{
	EXPECT_EQ(run_captured(__vexmoor_cmd_mkdir, {"mkdir", "-p", "/a/b/c"}), (cmd_result{0, ""}));
	EXPECT_TRUE(exists("/a/b/c"));
	// With -p an existing path is a success; without it, the next call gets File exists for /a.
	EXPECT_EQ(run_captured(__vexmoor_cmd_mkdir, {"mkdir", "-p", "/a/b/c"}), (cmd_result{0, ""}));
	EXPECT_EQ(run_captured(__vexmoor_cmd_mkdir, {"mkdir", "/a"}), (cmd_result{1, "could not create /a: File exists\n"}));
	EXPECT_EQ(run_captured(__vexmoor_cmd_mkdir, {"mkdir", "/x/y"}),
		  (cmd_result{1, "could not create /x/y: No such file or directory\n"}));
	EXPECT_EQ(run_captured(__vexmoor_cmd_mkdir, {"mkdir"}), (cmd_result{2, ""}));
	EXPECT_EQ(run_captured(__vexmoor_cmd_mkdir, {"mkdir", "-q", "/q"}).status, 1);
	EXPECT_FALSE(exists("/q"));

	// The first failure ends the command; the names before it are made.
	write_string("/f", "");
	EXPECT_EQ(run_captured(__vexmoor_cmd_mkdir, {"mkdir", "/m1", "/f/m2", "/m3"}),
		  (cmd_result{1, "could not create /f/m2: Not a directory\n"}));
	EXPECT_TRUE(exists("/m1"));
	EXPECT_FALSE(exists("/m3"));
	// The message names the whole path asked for, although the file /f is what stops it.
	EXPECT_EQ(run_captured(__vexmoor_cmd_mkdir, {"mkdir", "-p", "/f/m2/m3"}),
		  (cmd_result{1, "could not create /f/m2/m3: Not a directory\n"}));

	// Relative to the current directory, several at once.
	ASSERT_EQ(vexmoor::chdir("/a"), 0);
	EXPECT_EQ(run_captured(__vexmoor_cmd_mkdir, {"mkdir", "r1", "r2"}), (cmd_result{0, ""}));
	// The doubled and the trailing slash add no empty component: this makes r3 and, in it, r4.
	EXPECT_EQ(run_captured(__vexmoor_cmd_mkdir, {"mkdir", "-p", "r3//r4/"}), (cmd_result{0, ""}));
	EXPECT_TRUE(exists("/a/r1"));
	EXPECT_TRUE(exists("/a/r2"));
	EXPECT_TRUE(exists("/a/r3/r4"));
}

TEST_F(FilecmdDirs, Rmdir)
{
	ASSERT_EQ(vexmoor::mkdir("/a", 0), 0);
	ASSERT_EQ(vexmoor::mkdir("/a/b", 0), 0);
	ASSERT_EQ(vexmoor::mkdir("/e", 0), 0);
	write_string("/f", "");

	EXPECT_EQ(run_captured(__vexmoor_cmd_rmdir, {"rmdir"}), (cmd_result{2, ""}));
	EXPECT_EQ(run_captured(__vexmoor_cmd_rmdir, {"rmdir", "/a"}),
		  (cmd_result{1, "could not remove /a: Directory not empty\n"}));
	EXPECT_EQ(run_captured(__vexmoor_cmd_rmdir, {"rmdir", "/f"}),
		  (cmd_result{1, "could not remove /f: Not a directory\n"}));
	EXPECT_EQ(run_captured(__vexmoor_cmd_rmdir, {"rmdir", "/nope"}),
		  (cmd_result{1, "could not remove /nope: No such file or directory\n"}));
	// /e goes, /a fails because it still holds b, and /a/b is not tried. Named child first, as in
	// the later call, both can go.
	EXPECT_EQ(run_captured(__vexmoor_cmd_rmdir, {"rmdir", "/e", "/a", "/a/b"}),
		  (cmd_result{1, "could not remove /a: Directory not empty\n"}));
	EXPECT_FALSE(exists("/e"));
	EXPECT_TRUE(exists("/a/b"));
	EXPECT_EQ(run_captured(__vexmoor_cmd_rmdir, {"rmdir", "/a/b", "/a"}), (cmd_result{0, ""}));
	EXPECT_FALSE(exists("/a"));
}

} // namespace
