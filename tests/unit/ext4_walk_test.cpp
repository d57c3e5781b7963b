// The ext driver's path walk goes on from the directories the last walk went
// through: every path of a tree made by mke2fs -d, and paths that leave it
// (names that start like a directory's, names below a file, names missing),
// looked up in an order that jumps between the tree's parts, give what the
// host says of the same paths in the tree mke2fs read, and the same inode
// each time.

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "ext4_fixture.h"

namespace {

using test::ext4_test;

class ext4_walk : public ext4_test {
protected:
	void SetUp() override
	{
		ext4_test::SetUp();
		// dir: the test's own folder (block_test).
		tree = dir + "/tree";
		// Names that begin alike, a file beside directories, a chain
		// deeper than the levels a walk keeps, and a path longer than
		// the bytes of path it keeps.
		std::string deep = "deep";
		for (int i = 0; i < 20; i++)
			deep += "/l" + std::to_string(i);
		std::string lengthy = "long";
		for (int i = 0; i < 4; i++)
			lengthy += "/" + std::string(200, static_cast<char>('p' + i));
		for (const std::string &d : {std::string("a/b/c/d"), std::string("a/bc"), std::string("a/b c"),
					     std::string("ab/b"), deep, lengthy})
			ASSERT_EQ(std::system(("mkdir -p '" + tree + "/" + d + "'").c_str()), 0);
		for (const std::string &f : {std::string("a/b/f"), std::string("a/b/c/one"), std::string("a/bc/two"),
					     std::string("a/b c/three"), std::string("ab/b/four"), deep + "/five",
					     lengthy + "/six", std::string("deep/l0/l1/seven")})
			std::ofstream(tree + "/" + f) << f;
		std::string cmd = "mke2fs -q -F -t ext4 -b 1024 -d '" + tree + "' '" + dir + "/image' 4M >" + dir +
				  "/log 2>&1";
		ASSERT_EQ(std::system(cmd.c_str()), 0) << test::host_output("cat " + dir + "/log");
	}

	// Every path below the tree, relative to it.
	std::vector<std::string> tree_paths()
	{
		std::vector<std::string> paths;
		std::istringstream listing(test::host_output("cd '" + tree + "' && find . -mindepth 1"));
		std::string line;
		while (std::getline(listing, line))
			paths.push_back(line.substr(2));
		return paths;
	}

	std::string tree;
};

TEST_F(ext4_walk, every_path_looked_up_in_any_order_is_what_the_host_says)
{
	std::vector<std::string> paths = tree_paths();
	ASSERT_GT(paths.size(), 40u);
	// Paths that leave the tree where they start like one of its paths.
	const size_t in_tree = paths.size();
	for (size_t i = 0; i < in_tree; i++) {
		paths.push_back(paths[i] + "x");
		paths.push_back(paths[i] + "/missing");
	}
	(void)load_whole(dir + "/image");
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "ext4", "/mnt"), 0);

	std::mt19937 order(7);
	size_t found = 0;
	std::map<std::string, unsigned long> inodes;
	for (int round = 0; round < 3; round++) {
		std::shuffle(paths.begin(), paths.end(), order);
		for (const std::string &p : paths) {
			struct ::stat want {};
			const bool exists = !::lstat((tree + "/" + p).c_str(), &want);
			struct vexmoor::stat s {};
			int ret = vexmoor::lstat(("/mnt/" + p).c_str(), &s);
			if (!exists) {
				EXPECT_NE(ret, 0) << p;
				continue;
			}
			found++;
			ASSERT_EQ(ret, 0) << p;
			EXPECT_EQ(S_ISDIR(s.st_mode), S_ISDIR(want.st_mode)) << p;
			EXPECT_EQ(S_ISREG(s.st_mode), S_ISREG(want.st_mode)) << p;
			if (S_ISREG(want.st_mode)) {
				EXPECT_EQ(s.st_size, want.st_size) << p;
			}
			// The same inode each time, however the walk got there.
			auto [it, first] = inodes.emplace(p, s.st_ino);
			EXPECT_EQ(it->second, s.st_ino) << p;
			(void)first;
		}
	}
	EXPECT_EQ(found, 3 * in_tree);
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
}

// A walk through a directory whose name begins like the one the last walk
// went through, and the reverse: each finds its own file.
TEST_F(ext4_walk, a_name_that_begins_like_the_last_directory_is_its_own)
{
	(void)load_whole(dir + "/image");
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "ext4", "/mnt"), 0);
	struct case_ {
		const char *path;
		bool exists;
	};
	const case_ cases[] = {
		{"/mnt/a/b/c/one", true},   {"/mnt/a/bc/two", true},  {"/mnt/a/b/c/two", false},
		{"/mnt/a/bc/one", false},   {"/mnt/a/b c/three", true}, {"/mnt/ab/b/four", true},
		{"/mnt/a/b/four", false},   {"/mnt/a/b/f/one", false}, {"/mnt/a/b/f", true},
		{"/mnt/deep/l0/l1/seven", true}, {"/mnt/deep/l0/l1/l2/seven", false},
	};
	for (int round = 0; round < 2; round++)
		for (const case_ &c : cases) {
			struct vexmoor::stat s {};
			EXPECT_EQ(vexmoor::stat(c.path, &s) == 0, c.exists) << c.path;
		}
	// The files' contents, read through the same walks.
	std::string body;
	ASSERT_EQ(test::read_all("/mnt/a/bc/two", &body), 0);
	EXPECT_EQ(body, "a/bc/two");
	ASSERT_EQ(test::read_all("/mnt/a/b/c/one", &body), 0);
	EXPECT_EQ(body, "a/b/c/one");
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
}

} // namespace
