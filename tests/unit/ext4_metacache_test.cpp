// The ext driver's metadata cache: a walk down a deep path whose directories
// lie far apart on the card (more 64 KiB chunks than the block cache holds)
// reads each sector once, a second walk reads nothing, and the cache's
// blocks do not push file data out of the block cache. The image is made by
// tests/fixtures/make_deep_tree.py with mke2fs -d.

#include <set>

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
		// 1 KiB blocks, a 100 KiB file in every directory: each level's
		// directory block lies in a chunk of its own.
		std::string cmd = "python3 " VEXMOOR_SOURCE_DIR "/tests/fixtures/make_deep_tree.py --out " + dir +
				  "/t --depth 10 --fanout 1 --files 2 --max-size 3000 --spacer 100000 --block 1024 --group 8192"
				  " --size 8M >" + dir + "/log 2>&1";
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
	size_t chunks = d.reads.size();
	EXPECT_GT(chunks, 8u) << "the walk must reach past what the block cache holds";
	for (const auto &[sector, times] : sectors_read(d.reads))
		EXPECT_EQ(times, 1) << "sector " << sector;

	// Again, and every level on the way: all from memory.
	d.reads.clear();
	ASSERT_EQ(vexmoor::stat(file.c_str(), &s), 0);
	std::string p = "/mnt";
	for (const char *level : {"d10", "d20", "d30", "d40", "d50", "d60", "d70", "d80", "d90", "d100"}) {
		p += std::string("/") + level;
		ASSERT_EQ(vexmoor::stat(p.c_str(), &s), 0) << p;
	}
	EXPECT_TRUE(d.reads.empty()) << d.reads.size() << " reads";

	// The file's data goes through the block cache as before, and reading
	// it whole costs one chunk; looking its path up again costs nothing.
	std::string body;
	ASSERT_EQ(test::read_all(file, &body), 0);
	EXPECT_FALSE(body.empty());
	size_t after_first = d.reads.size();
	EXPECT_LE(after_first, 1u);
	ASSERT_EQ(test::read_all(file, &body), 0);
	EXPECT_EQ(d.reads.size(), after_first);
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
}

} // namespace
