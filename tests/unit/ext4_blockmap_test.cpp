// The ext driver's block maps: a read error in an extent tree's index node
// is the read's error ("I/O error"), never a block number or a hole, and
// goes when the card reads again. The image is make_ext_image.py's
// extent_index_unreadable (frag: 20 extents under one index node).

#include "ext4_fixture.h"

#include <regex>

namespace {

using test::ext4_test;

// Sectors whose reads fail, and the disk's own read for the others.
int failing_first = -1;
int failing_count = 0;

int failing_read(vexmoor::block_device *blk, void *buf, int block, int num)
{
	if (block < failing_first + failing_count && block + num > failing_first)
		return -EIO;
	return test::disk_read(blk, buf, block, num);
}

constexpr vexmoor::block_device_ops failing_ops = {
	.read = failing_read,
	.write = test::disk_write,
};

std::string frag_contents()
{
	std::string s(39 * 4096, 0);
	const size_t span = 4096 + 251;
	std::string pattern(span, 0);
	for (size_t i = 0; i < span; i++)
		pattern[i] = static_cast<char>(i % 251 + 1);
	for (size_t n = 0; n < 20; n++)
		s.replace(2 * n * 4096, 4096, pattern.substr(n * 7 % 251, 4096));
	return s;
}

TEST_F(ext4_test, extent_index_read_error_is_an_io_error)
{
	std::string dir = test::ext_images::get().dir("craft", "extent_index_unreadable");
	ASSERT_FALSE(dir.empty());
	std::string stat = test::host_output("debugfs -R 'stat /frag' " + dir + "/image 2>/dev/null");
	std::smatch m;
	ASSERT_TRUE(std::regex_search(stat, m, std::regex(R"(\(ETB0\):(\d+))"))) << stat;
	const int index_block = std::stoi(m[1]);

	test::test_disk &d = load_whole(dir + "/image");
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "ext4", "/mnt"), 0);
	int fd = vexmoor::open("/mnt/frag", O_RDONLY);
	ASSERT_GE(fd, 0);
	vexmoor::scope_exit close_fd([&] { (void)vexmoor::close(fd); });

	failing_first = index_block * 8;
	failing_count = 8;
	d.blk.ops = &failing_ops;
	test::capture_start();
	std::string buf(39 * 4096, 'u');
	// From the start and from the middle of an extent: no byte comes.
	EXPECT_EQ(vexmoor::read(fd, buf.data(), buf.size()), -EIO);
	ASSERT_EQ(vexmoor::lseek(fd, 10 * 4096 + 5, SEEK_SET), 10 * 4096 + 5);
	EXPECT_EQ(vexmoor::read(fd, buf.data(), 100), -EIO);
	std::string out = test::captured();
	EXPECT_NE(out.find("read error at sector " + std::to_string(index_block * 8) + ": I/O error\n"),
		  std::string::npos)
		<< out;
	EXPECT_EQ(out.find("invalid extent block"), std::string::npos) << out;
	EXPECT_EQ(buf, std::string(buf.size(), 'u'));
	// The shell's message for the error.
	EXPECT_STREQ(vexmoor::strerror(EIO), "I/O error");

	// The card reads again: nothing of the failure stayed.
	d.blk.ops = &test::disk_ops;
	ASSERT_EQ(vexmoor::lseek(fd, 0, SEEK_SET), 0);
	EXPECT_EQ(vexmoor::read(fd, buf.data(), buf.size()), static_cast<ssize_t>(buf.size()));
	EXPECT_EQ(buf, frag_contents());
}

} // namespace
