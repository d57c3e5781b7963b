// ls over a RAM file system: column and long listings, headings, recursion,
// missing names, links, and a crafted file system whose tree never ends.
#include "filecmd_fixture.h"

// Compares ls output with trees the tests build, blanks included where whole strings are compared.
// Recursion is tried on a deep tree, on paths above a kilobyte and on loopfs, where each directory
// holds another; in the first and the last the listing must stop 32 levels below the start.
// Sorting is checked over hundreds of names as directory entries, and over a few as arguments.
TEST_COMMAND(ls);

namespace {

using test::cmd_result;
using test::run_captured;

class FilecmdLs : public test::filecmd_test {
protected:
	// The base SetUp comes first, as the directories need its mounted tree. /e stays empty, and
	// the link /d/l points to /d/f, whose length of 4 is the size ls -l shows for the link.
	void SetUp() override
	{
		filecmd_test::SetUp();
		ASSERT_EQ(vexmoor::mkdir("/e", 0), 0);
		ASSERT_EQ(vexmoor::mkdir("/a", 0), 0);
		ASSERT_EQ(vexmoor::mkdir("/b", 0), 0);
		write_string("/a/x", "12345");
		write_string("/b/y", "");
		ASSERT_EQ(vexmoor::mkdir("/d", 0), 0);
		write_string("/d/f", "abc");
		ASSERT_EQ(vexmoor::mkdir("/d/s", 0), 0);
		write_string("/d/s/g", "");
		ASSERT_EQ(vexmoor::symlink("/d/f", "/d/l"), 0);
	}
};

TEST_F(FilecmdLs, Table)
{
	// A missing name is reported but leaves the status at 0 and the other arguments listed. With
	// -l and then -C the columns win. In /e the longest name is "..", so a column is 2 + 4 = 6
	// wide, and the last one is padded too.
	struct {
		std::vector<std::string> args;
		cmd_result expect;
	} cases[] = {
		// Columns of the longest name plus four.
		{{"ls", "/e"}, {0, ".     ..    \n"}},
		{{"ls", "-l", "/e"}, {0, "drwxrwxrwx          0 .\n"
					 "drwxrwxrwx          0 ..\n"}},
		{{"ls", "-l", "/a"}, {0, "drwxrwxrwx          0 .\n"
					 "drwxrwxrwx          0 ..\n"
					 "-rwxrwxrwx          5 x\n"}},
		{{"ls", "/a", "/b"}, {0, "/a:\n.     ..    x     \n/b:\n.     ..    y     \n"}},
		{{"ls", "-R", "/d"}, {0, "/d:\n.     ..    f     l     s     \n/d/s:\n.     ..    g     \n"}},
		{{"ls", "/nope"}, {0, "ls: /nope: No such file or directory\n"}},
		{{"ls", "/nope", "/e"}, {0, "ls: /nope: No such file or directory\n/e:\n.     ..    \n"}},
		// Names that are no directories come first, sorted in columns.
		{{"ls", "/d/f", "/a/x", "/e"}, {0, "/a/x    /d/f    \n/e:\n.     ..    \n"}},
		{{"ls", "-l", "/d/l"}, {0, "lrwxrwxrwx          4 /d/l -> /d/f\n"}},
		{{"ls", "-l", "/d/f"}, {0, "-rwxrwxrwx          3 /d/f\n"}},
		{{"ls", "-l", "-C", "/e"}, {0, ".     ..    \n"}},
	};
	for (auto &c : cases)
		EXPECT_EQ(run_captured(__vexmoor_cmd_ls, c.args), c.expect) << c.args[1];
}

TEST_F(FilecmdLs, CurrentDirectory)
{
	ASSERT_EQ(vexmoor::chdir("/b"), 0);
	EXPECT_EQ(run_captured(__vexmoor_cmd_ls, {"ls"}), (cmd_result{0, ".     ..    y     \n"}));
	// The current directory gone from under it: the listing fails.
	ASSERT_EQ(vexmoor::unlink("/b/y"), 0);
	ASSERT_EQ(vexmoor::rmdir("/b"), 0);
	EXPECT_EQ(run_captured(__vexmoor_cmd_ls, {"ls"}).status, 1);
}

TEST_F(FilecmdLs, RecursionIsBoundedOnADeepTree)
{
	std::string p = "/deep";
	ASSERT_EQ(vexmoor::mkdir(p.c_str(), 0), 0);
	// With /deep itself this makes 41 directories, 8 more than the 33 that may be listed.
	for (int i = 0; i < 40; i++) {
		p += "/d";
		ASSERT_EQ(vexmoor::mkdir(p.c_str(), 0), 0);
	}
	cmd_result r = run_captured(__vexmoor_cmd_ls, {"ls", "-R", "/deep"});
	EXPECT_EQ(r.status, 0);
	size_t headings = 0;
	for (size_t pos = 0; (pos = r.out.find(":\n", pos)) != std::string::npos; pos++)
		headings++;
	EXPECT_EQ(headings, 33u) << "the start and 32 levels below it";
	// The message names the directory at level 32, the last one listed, and not the child left
	// out.
	std::string last = "/deep";
	for (int i = 0; i < 32; i++)
		last += "/d";
	EXPECT_NE(r.out.find(last + ": more than 32 directories deep: not entered\n"), std::string::npos)
		<< r.out;
}

TEST_F(FilecmdLs, PathsLongerThanAKilobyte)
{
	std::string p = "/long";
	ASSERT_EQ(vexmoor::mkdir(p.c_str(), 0), 0);
	std::vector<std::string> dirs = {p};
	// Five names of 250 characters with their slashes, after the 5 characters of /long, give 5 + 5
	// * 251 = 1260.
	for (int i = 0; i < 5; i++) {
		p += "/" + std::string(250, static_cast<char>('a' + i));
		ASSERT_EQ(vexmoor::mkdir(p.c_str(), 0), 0);
		dirs.push_back(p);
	}
	write_string((p + "/f").c_str(), "xy");
	cmd_result r = run_captured(__vexmoor_cmd_ls, {"ls", "-R", "-l", "/long"});
	EXPECT_EQ(r.status, 0);
	for (const std::string &d : dirs)
		EXPECT_NE(r.out.find(d + ":\n"), std::string::npos) << d.size();
	EXPECT_NE(r.out.find("-rwxrwxrwx          2 f\n"), std::string::npos) << "the deepest entry, looked at";
}

TEST_F(FilecmdLs, CraftedFileSystemCannotLoopOrLeave)
{
	test::register_loopfs();
	ASSERT_EQ(vexmoor::mkdir("/loop", 0), 0);
	ASSERT_EQ(vexmoor::mount("none", "loopfs", "/loop"), 0);

	cmd_result r = run_captured(__vexmoor_cmd_ls, {"ls", "-R", "/loop"});
	EXPECT_EQ(r.status, 0);
	// Only "x" is entered: not ".", "..", nor the name holding a "/".
	std::string expect;
	std::string path = "/loop";
	// A column is 7 wide here, as a/b has 3 characters. The loop leaves path with /x 33 times, so
	// two characters come off below to name the deepest directory listed.
	for (int i = 0; i <= 32; i++) {
		expect += path + ":\n.      ..     a/b    x      \n";
		path += "/x";
	}
	expect += path.substr(0, path.size() - 2) + ": more than 32 directories deep: not entered\n";
	EXPECT_EQ(r.out, expect);
}

// Many names created in a scrambled order come out in strcmp order (bytes
// above 0x7f after ASCII, a prefix before its extensions), as a list
// sorted on insertion held them, the arguments' names too.
TEST_F(FilecmdLs, ManyNamesInColumnsAreSorted)
{
	ASSERT_EQ(vexmoor::mkdir("/many", 0), 0);
	std::vector<std::string> names = {".", ".."};
	for (unsigned i = 0; i < 700; i++) {
		// 389 and 700 share no factor, so k takes each value from 0 to 699 once, starting 0, 389,
		// 78. Names can still repeat: k = 3 and k = 294 both give n3, which is why a name already
		// held is skipped.
		unsigned k = (i * 389) % 700;
		std::string n = "n" + std::to_string(k % 97) + (k % 3 ? "-" + std::to_string(k) : "");
		if (k % 11 == 0)
			n += "\xc3\xa9";
		if (std::find(names.begin(), names.end(), n) != names.end())
			continue;
		write_string(("/many/" + n).c_str(), "");
		names.push_back(n);
	}
	ASSERT_GT(names.size(), 500u);
	std::vector<std::string> sorted = names;
	// std::string compares chars as unsigned bytes, which agrees with strcmp and puts 0xc3 after
	// ASCII.
	std::sort(sorted.begin(), sorted.end());
	ASSERT_NE(sorted, names) << "created in order already";

	cmd_result r = run_captured(__vexmoor_cmd_ls, {"ls", "/many"});
	EXPECT_EQ(r.status, 0);
	std::istringstream words(r.out);
	std::vector<std::string> listed;
	// Splitting at blanks recovers the names, since none made here holds one.
	for (std::string w; words >> w;)
		listed.push_back(w);
	EXPECT_EQ(listed, sorted);

	// The longest argument, /many/n5-5, has 10 characters, so columns are 14 wide. n5 precedes
	// n5-5 as its prefix, and n5-5 precedes n50 because "-" sorts below "0".
	std::vector<std::string> args = {"ls", "/many/n5", "/a/x", "/many/n50", "/d/f", "/many/n5-5"};
	r = run_captured(__vexmoor_cmd_ls, args);
	EXPECT_EQ(r, (cmd_result{0, "/a/x          /d/f          /many/n5      /many/n5-5    /many/n50\n"}));
}

} // namespace
