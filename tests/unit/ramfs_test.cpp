// ramfs: contents in 8192-byte chunks, allocated as a file grows and released
// as it shrinks; directory listings in creation order; links; many files.
#include "fs_fixture.h"

namespace {

using test::fs_test;

constexpr size_t CHUNK = 8192;

std::string pattern(size_t n, unsigned seed)
{
	std::string s(n, 0);
	for (size_t i = 0; i < n; i++)
		s[i] = static_cast<char>((i * 131 + seed) % 251);
	return s;
}

class ramfs_test : public fs_test {
protected:
	// Chunks held before the test, so that counts are the test's own.
	int base = 0;
	void SetUp() override
	{
		fs_test::SetUp();
		base = vexmoor::ramfs_chunks();
	}
	int used() const { return vexmoor::ramfs_chunks() - base; }
};

struct size_case {
	size_t size;
	int chunks;
};

constexpr size_case size_cases[] = {
	{0, 0}, {1, 1}, {CHUNK - 1, 1}, {CHUNK, 1}, {CHUNK + 1, 2}, {3 * CHUNK, 3}, {20000, 3},
};

TEST_F(ramfs_test, ChunksFollowTheSize)
{
	for (const size_case &c : size_cases) {
		std::string data = pattern(c.size, 7);
		write_string("/f", data);
		EXPECT_EQ(used(), c.chunks) << c.size;
		EXPECT_EQ(read_string("/f"), data) << c.size;
		ASSERT_EQ(vexmoor::unlink("/f"), 0);
		EXPECT_EQ(used(), 0) << "unlink releases the chunks";
	}
}

TEST_F(ramfs_test, TruncateShrinksAndGrowsAgain)
{
	int fd = vexmoor::open("/f", O_RDWR | O_CREAT);
	ASSERT_GE(fd, 3);
	vexmoor::FILE *f = vexmoor::fd_to_file(fd);
	vexmoor::fs_driver_d *drv = vexmoor::fs_root()->driver;
	std::string data = pattern(20000, 3);
	ASSERT_EQ(vexmoor::write(fd, data.data(), data.size()), 20000);
	EXPECT_EQ(used(), 3);
	ASSERT_EQ(drv->truncate(f->dev, f, CHUNK), 0);
	EXPECT_EQ(used(), 1);
	ASSERT_EQ(drv->truncate(f->dev, f, 0), 0);
	EXPECT_EQ(used(), 0);
	EXPECT_EQ(vexmoor::close(fd), 0);

	// Growing after an empty list works from the first chunk on.
	fd = vexmoor::open("/f", O_RDWR | O_TRUNC);
	ASSERT_GE(fd, 3);
	ASSERT_EQ(vexmoor::write(fd, data.data(), CHUNK + 5), static_cast<ssize_t>(CHUNK + 5));
	EXPECT_EQ(used(), 2);
	EXPECT_EQ(vexmoor::close(fd), 0);
	EXPECT_EQ(read_string("/f"), data.substr(0, CHUNK + 5));
}

// A write of 400 bytes at 8000 fills the last 192 bytes of chunk 0 and the
// first 208 of chunk 1; writes and reads of every size around the boundary
// come back as written.
TEST_F(ramfs_test, WritesAcrossChunkBoundaries)
{
	std::string base_data = pattern(3 * CHUNK, 1);
	struct span_case {
		size_t pos, len;
	};
	const span_case spans[] = {
		{8000, 400}, {0, CHUNK}, {CHUNK - 1, 2}, {CHUNK, CHUNK}, {100, 2 * CHUNK + 50},
		{CHUNK - 3, CHUNK + 6}, {3 * CHUNK - 1, 1},
	};
	for (const span_case &c : spans) {
		write_string("/f", base_data);
		int fd = vexmoor::open("/f", O_RDWR);
		ASSERT_GE(fd, 3);
		std::string patch = pattern(c.len, 99);
		ASSERT_EQ(vexmoor::lseek(fd, static_cast<loff_t>(c.pos), SEEK_SET), static_cast<loff_t>(c.pos));
		ASSERT_EQ(vexmoor::write(fd, patch.data(), c.len), static_cast<ssize_t>(c.len));
		std::string expect = base_data;
		expect.replace(c.pos, c.len, patch);
		// Read back in odd pieces through the chunk cache.
		ASSERT_EQ(vexmoor::lseek(fd, 0, SEEK_SET), 0);
		std::string got;
		char buf[3000];
		ssize_t n;
		while ((n = vexmoor::read(fd, buf, sizeof(buf))) > 0)
			got.append(buf, static_cast<size_t>(n));
		EXPECT_EQ(got, expect) << c.pos << "+" << c.len;
		ASSERT_EQ(vexmoor::close(fd), 0);
	}
}

TEST_F(ramfs_test, AppendAndPositionsPastTheEnd)
{
	write_string("/log", "one\n");
	for (const char *line : {"two\n", "three\n"}) {
		int fd = vexmoor::open("/log", O_WRONLY | O_APPEND);
		ASSERT_GE(fd, 3);
		ASSERT_EQ(vexmoor::write(fd, line, strlen(line)), static_cast<ssize_t>(strlen(line)));
		ASSERT_EQ(vexmoor::close(fd), 0);
	}
	EXPECT_EQ(read_string("/log"), "one\ntwo\nthree\n");
	// No holes: a position past the end cannot be reached, so shrinking and
	// growing never shows bytes of the old contents.
	write_string("/h", std::string(100, 'A'));
	int fd = vexmoor::open("/h", O_RDWR | O_TRUNC);
	ASSERT_GE(fd, 3);
	EXPECT_EQ(vexmoor::lseek(fd, 50, SEEK_SET), -1);
	ASSERT_EQ(vexmoor::write(fd, "B", 1), 1);
	ASSERT_EQ(vexmoor::close(fd), 0);
	EXPECT_EQ(read_string("/h"), "B");
}

// Two descriptors keep their own lengths; after one shrinks the file, the
// other must not reach the released chunks.
TEST_F(ramfs_test, AStaleLengthDoesNotReachReleasedChunks)
{
	write_string("/f", pattern(3 * CHUNK, 5));
	int a = vexmoor::open("/f", O_RDWR);
	int b = vexmoor::open("/f", O_RDWR | O_TRUNC);
	ASSERT_GE(a, 3);
	ASSERT_GE(b, 3);
	EXPECT_EQ(used(), 0);
	ASSERT_EQ(vexmoor::lseek(a, 2 * CHUNK, SEEK_SET), static_cast<loff_t>(2 * CHUNK));
	char buf[16];
	EXPECT_EQ(vexmoor::read(a, buf, sizeof(buf)), 0);
	EXPECT_EQ(vexmoor::write(a, "x", 1), 0);
	EXPECT_EQ(vexmoor::close(a), 0);
	EXPECT_EQ(vexmoor::close(b), 0);
}

TEST_F(ramfs_test, ListingsKeepCreationOrder)
{
	ASSERT_EQ(vexmoor::mkdir("/d", 0), 0);
	EXPECT_EQ(list("/d"), (std::vector<std::string>{".", ".."}));
	write_string("/d/b", "");
	write_string("/d/a", "");
	ASSERT_EQ(vexmoor::mkdir("/d/c", 0), 0);
	EXPECT_EQ(list("/d"), (std::vector<std::string>{".", "..", "b", "a", "c"}));
	ASSERT_EQ(vexmoor::unlink("/d/b"), 0);
	EXPECT_EQ(list("/d"), (std::vector<std::string>{".", "..", "a", "c"}));
	EXPECT_EQ(list("/"), (std::vector<std::string>{".", "..", "dev", "d"}));
}

TEST_F(ramfs_test, NodesAndLinks)
{
	ASSERT_EQ(vexmoor::symlink("/bin/x", "/l"), 0);
	struct vexmoor::stat s;
	ASSERT_EQ(vexmoor::lstat("/l", &s), 0);
	EXPECT_EQ(s.st_mode, 0xA1FF);
	EXPECT_EQ(s.st_size, 6);
	ASSERT_EQ(vexmoor::lstat("/", &s), 0);
	EXPECT_EQ(s.st_mode, 0x41FF);
	ASSERT_EQ(vexmoor::mkdir("/d", 0), 0);
	write_string("/d/f", "abc");
	ASSERT_EQ(vexmoor::stat("/d/f", &s), 0);
	EXPECT_EQ(s.st_mode, 0x81FF);
	EXPECT_EQ(s.st_size, 3);

	// "." and ".." can never be removed by name.
	vexmoor::fs_driver_d *drv = vexmoor::fs_root()->driver;
	vexmoor::device_d *dev = &vexmoor::fs_root()->dev;
	EXPECT_EQ(drv->unlink(dev, "/d/."), -ENOENT);
	EXPECT_EQ(drv->unlink(dev, "/d/.."), -ENOENT);
	EXPECT_EQ(drv->rmdir(dev, "/d/.."), -ENOENT);
	EXPECT_EQ(list("/d"), (std::vector<std::string>{".", "..", "f"}));
	// The driver walks "." and ".." itself.
	ASSERT_EQ(drv->stat(dev, "/d/./../d/f", &s), 0);
	EXPECT_EQ(s.st_size, 3);
	char buf[8] = {};
	EXPECT_EQ(vexmoor::readlink("/d/f", buf, sizeof(buf) - 1), -ENOENT);
	// The link text is copied without a terminator, cut at bufsiz.
	memset(buf, '#', sizeof(buf));
	EXPECT_EQ(vexmoor::readlink("/l", buf, 3), 0);
	EXPECT_EQ(std::string(buf, 4), "/bi#");
}

TEST_F(ramfs_test, NamesLongerThanADirectoryEntryAreRefused)
{
	std::string ok = "/" + std::string(255, 'n');
	std::string too_long = "/" + std::string(256, 'n');
	EXPECT_EQ(vexmoor::mkdir(ok.c_str(), 0), 0);
	EXPECT_EQ(vexmoor::mkdir(too_long.c_str(), 0), -ENAMETOOLONG);
	EXPECT_EQ(vexmoor::open(too_long.c_str(), O_WRONLY | O_CREAT), -ENAMETOOLONG);
	EXPECT_EQ(list("/").back(), std::string(255, 'n'));
}

TEST_F(ramfs_test, ManyFilesInManyDirectories)
{
	for (int d = 0; d < 10; d++) {
		std::string dir = "/d" + std::to_string(d);
		ASSERT_EQ(vexmoor::mkdir(dir.c_str(), 0), 0);
		for (int i = 0; i < 50; i++) {
			std::string name = dir + "/f" + std::to_string(i);
			write_string(name.c_str(), name);
		}
	}
	for (int d = 0; d < 10; d++)
		for (int i = 0; i < 50; i += 7) {
			std::string name = "/d" + std::to_string(d) + "/f" + std::to_string(i);
			EXPECT_EQ(read_string(name.c_str()), name);
		}
	EXPECT_EQ(list("/d3").size(), 52u);
	EXPECT_EQ(used(), 500);
	EXPECT_EQ(vexmoor::rmdir("/d3"), -ENOTEMPTY);
}

// Each mount is a tree of its own, and its chunks go with it.
TEST_F(ramfs_test, MountsAreIndependentTrees)
{
	ASSERT_EQ(vexmoor::mkdir("/a", 0), 0);
	ASSERT_EQ(vexmoor::mkdir("/b", 0), 0);
	ASSERT_EQ(vexmoor::mount("none", "ramfs", "/a"), 0);
	ASSERT_EQ(vexmoor::mount("none", "ramfs", "/b"), 0);
	write_string("/a/f", "in a");
	write_string("/b/f", pattern(CHUNK + 1, 2));
	EXPECT_EQ(read_string("/a/f"), "in a");
	EXPECT_EQ(used(), 3);
	EXPECT_EQ(vexmoor::umount("/b"), 0);
	EXPECT_EQ(used(), 1);
	EXPECT_EQ(read_string("/a/f"), "in a");
}

} // namespace
