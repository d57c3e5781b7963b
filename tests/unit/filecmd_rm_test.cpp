// rm and unlink_recursive over a RAM file system: files, trees, the path
// at which a removal stops, and a crafted endless tree that must still end.
#include "filecmd_fixture.h"

#include "libfile.h"

TEST_COMMAND(rm);

namespace {

using test::cmd_result;
using test::run_captured;

class FilecmdRm : public test::filecmd_test {
protected:
	void make_tree()
	{
		ASSERT_EQ(vexmoor::mkdir("/t", 0), 0);
		ASSERT_EQ(vexmoor::mkdir("/t/a", 0), 0);
		ASSERT_EQ(vexmoor::mkdir("/t/a/b", 0), 0);
		ASSERT_EQ(vexmoor::mkdir("/t/e", 0), 0);
		write_string("/t/f", "1");
		write_string("/t/a/g", "2");
		write_string("/t/a/b/h", "3");
		ASSERT_EQ(vexmoor::symlink("/t/a/g", "/t/l"), 0);
	}
};

TEST_F(FilecmdRm, Table)
{
	make_tree();
	write_string("/x", "");
	write_string("/y", "");
	struct {
		std::vector<std::string> args;
		cmd_result expect;
	} cases[] = {
		{{"rm"}, {2, ""}},
		{{"rm", "-f", "/x"}, {2, "rm: invalid option -- f\n"}},
		{{"rm", "/t"}, {1, "could not remove /t: Invalid argument\n"}},
		{{"rm", "/nope"}, {1, "could not remove /nope: No such file or directory\n"}},
		// Like rm -f: what is not there needs no removal.
		{{"rm", "-r", "/nope"}, {0, ""}},
		{{"rm", "/x", "/nope", "/y"}, {1, "could not remove /nope: No such file or directory\n"}},
	};
	for (auto &c : cases)
		EXPECT_EQ(run_captured(__vexmoor_cmd_rm, c.args), c.expect) << c.args.back();
	EXPECT_FALSE(exists("/x"));
	EXPECT_TRUE(exists("/y"));
	EXPECT_TRUE(exists("/t/a/b/h"));
}

TEST_F(FilecmdRm, RemovesTreesBottomUp)
{
	make_tree();
	write_string("/y", "");
	EXPECT_EQ(run_captured(__vexmoor_cmd_rm, {"rm", "-r", "/t", "/y"}), (cmd_result{0, ""}));
	EXPECT_FALSE(exists("/t"));
	EXPECT_FALSE(exists("/y"));
	EXPECT_EQ(list("/"), (std::vector<std::string>{".", "..", "dev"}));

	// A link is removed, not what it points to; a single file is unlinked.
	make_tree();
	EXPECT_EQ(run_captured(__vexmoor_cmd_rm, {"rm", "-r", "/t/l", "/t/f"}), (cmd_result{0, ""}));
	EXPECT_FALSE(exists("/t/l"));
	EXPECT_FALSE(exists("/t/f"));
	EXPECT_TRUE(exists("/t/a/g"));
	EXPECT_TRUE(exists("/t/a/b/h"));
}

TEST_F(FilecmdRm, ReportsWhereItStopped)
{
	make_tree();
	// A mount below the tree: its mount point cannot be removed while it is
	// mounted, and nothing of the tree is removed after that.
	ASSERT_EQ(vexmoor::mkdir("/t/e/m", 0), 0);
	ASSERT_EQ(vexmoor::mount("none", "ramfs", "/t/e/m"), 0);
	write_string("/t/e/m/inner", "");

	char *failed = nullptr;
	int ret = vexmoor::unlink_recursive("/t/e", &failed);
	EXPECT_GT(ret, 0);
	ASSERT_NE(failed, nullptr);
	EXPECT_EQ(std::string(failed).rfind("/t/e/m", 0), 0u) << failed;
	EXPECT_TRUE(exists("/t/e"));

	EXPECT_EQ(vexmoor::unlink_recursive("/nope", &failed), 0);
	EXPECT_EQ(failed, nullptr);
	EXPECT_EQ(vexmoor::unlink_recursive("/t/a", &failed), 0);
	EXPECT_EQ(failed, nullptr);
	EXPECT_FALSE(exists("/t/a"));
}

TEST_F(FilecmdRm, LongFailedPathIsCut)
{
	// Five names of 250 characters: the mount point's path is longer than
	// the buffer that names where the removal stopped.
	std::string p = "/long";
	ASSERT_EQ(vexmoor::mkdir(p.c_str(), 0), 0);
	for (int i = 0; i < 5; i++) {
		p += "/" + std::string(250, static_cast<char>('a' + i));
		ASSERT_EQ(vexmoor::mkdir(p.c_str(), 0), 0);
	}
	ASSERT_EQ(vexmoor::mount("none", "ramfs", p.c_str()), 0);
	char *failed = nullptr;
	EXPECT_GT(vexmoor::unlink_recursive("/long", &failed), 0);
	ASSERT_NE(failed, nullptr);
	EXPECT_EQ(std::string(failed), p.substr(0, 1023));
}

TEST_F(FilecmdRm, CraftedFileSystemEnds)
{
	test::register_loopfs();
	ASSERT_EQ(vexmoor::mkdir("/loop", 0), 0);
	ASSERT_EQ(vexmoor::mount("none", "loopfs", "/loop"), 0);
	cmd_result r = run_captured(__vexmoor_cmd_rm, {"rm", "-r", "/loop/x"});
	EXPECT_EQ(r.status, 1);
	// The walk goes down until the path is too long to be any tree's.
	EXPECT_EQ(r.out.rfind("could not remove /loop/x: File name too long\n", 0), 0u) << r.out;
}

TEST_F(FilecmdRm, TreesOfAnyDepth)
{
	// mkdir -p makes trees deeper than any fixed bound of a walk; rm -r
	// removes them, with a file at every level.
	std::string p = "/deep";
	for (int i = 0; i < 200; i++) {
		ASSERT_EQ(vexmoor::mkdir(p.c_str(), 0), 0) << p;
		write_string((p + "/f").c_str(), "x");
		p += "/d";
	}
	EXPECT_EQ(run_captured(__vexmoor_cmd_rm, {"rm", "-r", "/deep"}), (cmd_result{0, ""}));
	EXPECT_FALSE(exists("/deep"));
	EXPECT_EQ(list("/"), (std::vector<std::string>{".", "..", "dev"}));
}

} // namespace
