// The ext driver's metadata cache: a walk down a deep path reads each sector
// once, and after the files on the way (more than the block cache holds)
// were read, a second walk reads nothing from the card. The image is made
// by tests/fixtures/make_deep_tree.py with mke2fs -d.

#include <fstream>

#include "ext4_fixture.h"

namespace {

using test::blk_call;
using test::ext4_test;

class ext4_metacache : public ext4_test {
protected:
	void SetUp() override
	{
		ext4_test::SetUp();
		char tmpl[] = "/tmp/vexmoor-deep-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		// 1 KiB blocks, a 100 KiB file in every directory: reading them
		// all passes through more than the block cache's 512 KiB.
		std::string cmd = "python3 " VEXMOOR_SOURCE_DIR "/tests/fixtures/make_deep_tree.py --out " + dir +
				  "/t --depth 10 --fanout 1 --files 2 --max-size 3000 --spacer 100000 --block 1024"
				  " --group 8192 --size 8M >" + dir + "/log 2>&1";
		ASSERT_EQ(std::system(cmd.c_str()), 0) << test::host_output("cat " + dir + "/log");
	}

	void TearDown() override
	{
		ext4_test::TearDown();
		(void)std::system(("rm -rf " + dir).c_str());
	}

	std::string dir;
};

// Each sector the calls read, with how often.
std::map<int, int> sectors_read(const std::vector<blk_call> &calls)
{
	std::map<int, int> n;
	for (const blk_call &c : calls)
		for (int b = c.block; b < c.block + c.num_blocks; b++)
			n[b]++;
	return n;
}

TEST_F(ext4_metacache, a_deep_walk_reads_each_sector_once)
{
	test::test_disk &d = load_whole(dir + "/t/image");
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "ext4", "/mnt"), 0);
	const std::string deepest = "/mnt/d10/d20/d30/d40/d50/d60/d70/d80/d90/d100";
	const std::string file = deepest + "/f0000";

	d.reads.clear();
	struct vexmoor::stat s;
	ASSERT_EQ(vexmoor::stat(file.c_str(), &s), 0);
	EXPECT_GT(s.st_size, 0);
	for (const auto &[sector, times] : sectors_read(d.reads))
		EXPECT_EQ(times, 1) << "sector " << sector;

	// The files on the way, 1 MiB in all, pass through the block cache.
	std::string p = "/mnt";
	std::string body;
	for (const char *level : {"d10", "d20", "d30", "d40", "d50", "d60", "d70", "d80", "d90", "d100"}) {
		p += std::string("/") + level;
		ASSERT_EQ(test::read_all(p + "/spacer", &body), 0) << p;
		EXPECT_EQ(body.size(), 100000u);
	}

	// The path again, and every level on the way: all from memory.
	d.reads.clear();
	ASSERT_EQ(vexmoor::stat(file.c_str(), &s), 0);
	p = "/mnt";
	for (const char *level : {"d10", "d20", "d30", "d40", "d50", "d60", "d70", "d80", "d90", "d100"}) {
		p += std::string("/") + level;
		ASSERT_EQ(vexmoor::stat(p.c_str(), &s), 0) << p;
	}
	EXPECT_TRUE(d.reads.empty()) << d.reads.size() << " reads";
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
}

// A tree of 512 files 6 directories deep, with the inode tables in their
// groups and few inodes to a group: its metadata lies in more places than
// the block cache's chunks cover. Looking up every file in path order
// reads no sector twice.
TEST_F(ext4_metacache, looking_up_a_spread_tree_reads_each_sector_once)
{
	std::string cmd = "python3 " VEXMOOR_SOURCE_DIR "/tests/fixtures/make_deep_tree.py --out " + dir +
			  "/w --depth 6 --files 512 --max-size 2000 --block 1024 --group 1024"
			  " --no-flex-bg --size 32M >" + dir + "/log 2>&1";
	ASSERT_EQ(std::system(cmd.c_str()), 0) << test::host_output("cat " + dir + "/log");
	test::test_disk &d = load_whole(dir + "/w/image");
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "ext4", "/mnt"), 0);

	std::ifstream paths(dir + "/w/paths");
	std::string line;
	size_t files = 0;
	d.reads.clear();
	while (std::getline(paths, line)) {
		struct vexmoor::stat s;
		ASSERT_EQ(vexmoor::stat(("/mnt" + line).c_str(), &s), 0) << line;
		files++;
	}
	EXPECT_EQ(files, 512u);
	size_t twice = 0;
	for (const auto &[sector, times] : sectors_read(d.reads))
		twice += times > 1;
	EXPECT_EQ(twice, 0u) << "sectors read more than once, of " << sectors_read(d.reads).size();
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
}

} // namespace
