// ext images with one fault each, made by make_ext_image.py --craft with
// debugfs and byte pokes: refused features, superblock numbers out of range,
// broken directory entries, extent headers and block pointers. Each must give
// its error and message, and nothing else may break (the sanitizer build is
// the check that nothing is read outside a buffer).

#include "ext4_fixture.h"

namespace {

using test::ext4_test;

std::string pattern(size_t len, unsigned start, unsigned mod)
{
	std::string s(len, 0);
	for (size_t k = 0; k < len; k++)
		s[k] = static_cast<char>((start + k) % mod);
	return s;
}

std::string file_contents()
{
	return pattern(20000, 0, 253);
}

std::string big_contents()
{
	return pattern(300000, 0, 249);
}

std::string contents(const std::string &path)
{
	std::string body;
	int ret = test::read_all(path, &body);
	return ret ? "error " + std::to_string(ret) : body;
}

struct craft_case {
	const char *craft;
	int mount;
	// Printed by the mount or by the check.
	const char *message;
	void (*check)();
};

std::ostream &operator<<(std::ostream &os, const craft_case &c)
{
	return os << c.craft;
}

void reads_all_files()
{
	for (unsigned i = 0; i < 4; i++) {
		const char *names[] = {"first", "second", "third", "fourth"};
		EXPECT_EQ(contents(std::string("/mnt/d/") + names[i]), pattern(3000, i, 251)) << names[i];
	}
	EXPECT_EQ(contents("/mnt/file"), file_contents());
	EXPECT_EQ(contents("/mnt/big"), big_contents());
	char buf[128] = {};
	ASSERT_EQ(vexmoor::readlink("/mnt/long", buf, sizeof(buf) - 1), 0);
	EXPECT_EQ(std::string(buf), std::string(80, 'x'));
}

std::vector<std::string> sorted_listing(const char *path)
{
	std::vector<std::string> names;
	vexmoor::DIR *d = vexmoor::opendir(path);
	if (!d)
		return {"(null)"};
	while (vexmoor::dirent *e = vexmoor::readdir(d))
		names.push_back(e->d_name);
	EXPECT_EQ(vexmoor::closedir(d), 0);
	std::sort(names.begin(), names.end());
	return names;
}

int lstat_of(const char *path)
{
	struct vexmoor::stat s {};
	return vexmoor::lstat(path, &s);
}

// An entry with inode 0 is unused: skipped by the listing, whose walk goes
// on behind it, and not found by name.
void skips_unused_entry()
{
	EXPECT_EQ(sorted_listing("/mnt/d"),
		  (std::vector<std::string>{".", "..", "first", "fourth", "third"}));
	EXPECT_EQ(lstat_of("/mnt/d/second"), -ENOENT);
	EXPECT_EQ(contents("/mnt/d/third"), pattern(3000, 2, 251));
}

void refuses_inode_beyond_count()
{
	std::vector<std::string> names = sorted_listing("/mnt/d");
	EXPECT_NE(std::find(names.begin(), names.end(), "second"), names.end());
	EXPECT_EQ(lstat_of("/mnt/d/second"), -EIO);
	EXPECT_LT(vexmoor::open("/mnt/d/second", O_RDONLY), 0);
	EXPECT_EQ(contents("/mnt/d/first"), pattern(3000, 0, 251));
}

// A corrupt entry ends the walk with an error: the listing stops, and a
// search that reaches it fails instead of going round.
void stops_at_corrupt_entry()
{
	std::vector<std::string> names = sorted_listing("/mnt/d");
	EXPECT_EQ(std::find(names.begin(), names.end(), "second"), names.end());
	EXPECT_LE(names.size(), 5u);
	EXPECT_EQ(lstat_of("/mnt/d/second"), -EIO);
	EXPECT_EQ(contents("/mnt/file"), file_contents());
}

void file_is_invalid_extent()
{
	EXPECT_EQ(contents("/mnt/file"), "error " + std::to_string(-EINVAL));
	EXPECT_EQ(contents("/mnt/big"), big_contents());
}

void frag_is_invalid_extent()
{
	EXPECT_EQ(contents("/mnt/frag"), "error " + std::to_string(-EINVAL));
}

void file_reads_zeros()
{
	EXPECT_EQ(contents("/mnt/file"), std::string(20000, 0));
	EXPECT_EQ(contents("/mnt/big"), big_contents());
}

// Without its single indirect block, the blocks it mapped are a hole.
void single_indirect_is_hole()
{
	std::string want = big_contents();
	std::fill(want.begin() + 12 * 1024, want.begin() + (12 + 256) * 1024, 0);
	EXPECT_EQ(contents("/mnt/big"), want);
}

void single_indirect_beyond()
{
	int fd = vexmoor::open("/mnt/big", O_RDONLY);
	ASSERT_GE(fd, 0);
	std::string buf(12 * 1024, 0);
	EXPECT_EQ(vexmoor::read(fd, buf.data(), buf.size()), static_cast<ssize_t>(buf.size()));
	EXPECT_EQ(buf, big_contents().substr(0, buf.size()));
	EXPECT_EQ(vexmoor::read(fd, buf.data(), buf.size()), -EIO);
	EXPECT_EQ(vexmoor::close(fd), 0);
}

void link_too_long_to_hold()
{
	struct vexmoor::stat s {};
	ASSERT_EQ(vexmoor::lstat("/mnt/long", &s), 0);
	EXPECT_EQ(s.st_size, 0xffffffffll);
	char buf[128];
	EXPECT_NE(vexmoor::readlink("/mnt/long", buf, sizeof(buf)), 0);
	char fast[16] = {};
	ASSERT_EQ(vexmoor::readlink("/mnt/fast", fast, sizeof(fast) - 1), 0);
	EXPECT_STREQ(fast, "short");
}

// A FIFO and a character device are listed and stat gives their inode's
// mode, but they are no files: open refuses them and the files beside them
// read as ever. Their type comes from the entry, or from the inode when
// the file system keeps no types in its entries.
void special_files_are_no_files()
{
	EXPECT_EQ(sorted_listing("/mnt/d"),
		  (std::vector<std::string>{".", "..", "first", "fourth", "null", "pipe", "second", "third"}));
	struct {
		const char *path;
		unsigned type;
	} const specials[] = {{"/mnt/d/pipe", 0010000}, {"/mnt/d/null", 0020000}};
	for (const auto &sp : specials) {
		struct vexmoor::stat s {};
		ASSERT_EQ(vexmoor::lstat(sp.path, &s), 0) << sp.path;
		EXPECT_EQ(s.st_mode & 0170000, sp.type) << sp.path;
		EXPECT_EQ(s.st_size, 0) << sp.path;
		EXPECT_EQ(vexmoor::open(sp.path, O_RDONLY), -EINVAL) << sp.path;
	}
	reads_all_files();
}

// A refused mount leaves nothing below the mount point.
void mounts_nothing()
{
	struct vexmoor::stat s {};
	EXPECT_EQ(vexmoor::lstat("/mnt/file", &s), -ENOENT);
	EXPECT_EQ(sorted_listing("/mnt"), (std::vector<std::string>{".", ".."}));
}

constexpr craft_case cases[] = {
	{.craft = "inline_data", .mount = -EINVAL, .message = "unsupported feature: inline_data\n"},
	{.craft = "encrypt", .mount = -EINVAL, .message = "unsupported feature: encrypt\n"},
	{.craft = "meta_bg", .mount = -EINVAL, .message = "unsupported feature: meta_bg\n"},
	{.craft = "desc_size_128", .mount = 0, .message = nullptr, .check = reads_all_files},
	{.craft = "log_block_size", .mount = -EINVAL, .message = "invalid block size shift 7\n"},
	{.craft = "inodes_per_group", .mount = -EINVAL, .message = "invalid inode count "},
	{.craft = "inode_size", .mount = -EINVAL, .message = "invalid inode size 100\n"},
	{.craft = "desc_size", .mount = -EINVAL, .message = "invalid group descriptor size 48\n"},
	{.craft = "inode_table", .mount = -EINVAL, .message = " beyond the file system\n"},
	// A card whose superblock is damaged: the mount is refused before any
	// number of it sizes a read.
	{.craft = "magic", .mount = -EINVAL, .message = nullptr, .check = mounts_nothing},
	{.craft = "first_data_block", .mount = -EINVAL, .message = "invalid first data block 2048 of 2048\n",
	 .check = mounts_nothing},
	{.craft = "blocks_count_hi", .mount = -EINVAL, .message = "more than 2^32 blocks are not supported\n",
	 .check = mounts_nothing},
	{.craft = "incompat_unknown", .mount = -EINVAL, .message = "unsupported incompatible features 0x40000000\n",
	 .check = mounts_nothing},
	{.craft = "rev0", .mount = 0, .message = "EXT2 rev 0, inode_size 128\n", .check = reads_all_files},
	{.craft = "dirent_inode_zero", .mount = 0, .message = nullptr, .check = skips_unused_entry},
	{.craft = "dirent_inode_beyond", .mount = 0, .message = "invalid inode number ",
	 .check = refuses_inode_beyond_count},
	{.craft = "dirent_rec_len_zero", .mount = 0, .message = "corrupt directory entry at ",
	 .check = stops_at_corrupt_entry},
	{.craft = "dirent_rec_len_beyond", .mount = 0, .message = "corrupt directory entry at ",
	 .check = stops_at_corrupt_entry},
	{.craft = "dirent_name_len", .mount = 0, .message = "corrupt directory entry at ",
	 .check = stops_at_corrupt_entry},
	{.craft = "extent_entries", .mount = 0, .message = "invalid extent block\n",
	 .check = file_is_invalid_extent},
	{.craft = "extent_max", .mount = 0, .message = "invalid extent block\n",
	 .check = file_is_invalid_extent},
	{.craft = "extent_depth", .mount = 0, .message = "invalid extent block\n",
	 .check = file_is_invalid_extent},
	{.craft = "extent_loop", .mount = 0, .message = "invalid extent block\n",
	 .check = frag_is_invalid_extent},
	{.craft = "extent_start_zero", .mount = 0, .message = nullptr, .check = file_reads_zeros},
	{.craft = "extent_unwritten", .mount = 0, .message = nullptr, .check = file_reads_zeros},
	{.craft = "indirect_zero", .mount = 0, .message = nullptr, .check = single_indirect_is_hole},
	{.craft = "indirect_beyond", .mount = 0,
	 .message = "** SI ext2fs read block (indir 1)failed. **\n", .check = single_indirect_beyond},
	{.craft = "symlink_size", .mount = 0, .message = nullptr, .check = link_too_long_to_hold},
	{.craft = "special_files", .mount = 0, .message = nullptr, .check = special_files_are_no_files},
	{.craft = "special_files_no_filetype", .mount = 0, .message = nullptr, .check = special_files_are_no_files},
};

class ext4_crafted : public ext4_test, public ::testing::WithParamInterface<craft_case> {
protected:
	static void SetUpTestSuite()
	{
		std::vector<std::string> names;
		for (const craft_case &c : cases)
			names.push_back(c.craft);
		test::ext_images::get().prepare("craft", names);
	}
};

TEST_P(ext4_crafted, gives_its_error_and_nothing_else)
{
	const craft_case &c = GetParam();
	std::string dir = test::ext_images::get().dir("craft", c.craft);
	ASSERT_FALSE(dir.empty());
	load_whole(dir + "/image");

	test::capture_start();
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "ext4", "/mnt"), c.mount) << test::captured();
	if (c.check)
		c.check();
	if (c.message) {
		EXPECT_NE(test::captured().find(c.message), std::string::npos) << test::captured();
	}
}

INSTANTIATE_TEST_SUITE_P(images, ext4_crafted, ::testing::ValuesIn(cases),
			 [](const ::testing::TestParamInfo<craft_case> &info) {
				 return std::string(info.param.craft);
			 });

// A failing device: the error of the read and its message, not data.
TEST_F(ext4_test, passes_device_read_errors_on)
{
	std::string dir = test::ext_images::get().dir("craft", "rev0");
	ASSERT_FALSE(dir.empty());
	test::test_disk &d = load_whole(dir + "/image");
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "ext4", "/mnt"), 0);
	int fd = vexmoor::open("/mnt/big", O_RDONLY);
	ASSERT_GE(fd, 0);
	d.fail_reads = true;
	test::capture_start();
	std::string buf(300000, 0);
	EXPECT_EQ(vexmoor::read(fd, buf.data(), buf.size()), -EIO);
	EXPECT_NE(test::captured().find("read error at sector "), std::string::npos) << test::captured();
	d.fail_reads = false;
	EXPECT_EQ(vexmoor::close(fd), 0);
}

// A file system larger than its device: what lies beyond the device's end
// cannot be read, and reading it fails instead of handing out stale bytes.
TEST_F(ext4_test, fails_reads_beyond_the_device)
{
	std::string dir = test::ext_images::get().dir("craft", "rev0");
	ASSERT_FALSE(dir.empty());
	// rev0 is an 8 MiB file system with 1 KiB blocks; big's blocks lie
	// from 274 to 569, the root and its inode table below 100.
	load_whole(dir + "/image", false, 512 << 10);
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "ext4", "/mnt"), 0);
	std::string body;
	test::capture_start();
	int ret = test::read_all("/mnt/big", &body);
	if (ret) {
		EXPECT_LT(ret, 0);
		EXPECT_NE(test::captured().find("read error at sector "), std::string::npos)
			<< test::captured();
	} else {
		ADD_FAILURE() << "big lies within the device";
	}
}

// Nothing writes: a descriptor for writing is refused.
TEST_F(ext4_test, is_read_only)
{
	std::string dir = test::ext_images::get().dir("craft", "rev0");
	ASSERT_FALSE(dir.empty());
	load_whole(dir + "/image");
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "ext4", "/mnt"), 0);
	EXPECT_EQ(vexmoor::open("/mnt/file", O_WRONLY), -EROFS);
	EXPECT_EQ(vexmoor::open("/mnt/new", O_WRONLY | O_CREAT), -EROFS);
	EXPECT_LT(vexmoor::mkdir("/mnt/dir", 0), 0);
	EXPECT_LT(vexmoor::unlink("/mnt/file"), 0);
	EXPECT_EQ(contents("/mnt/file"), file_contents());
}

} // namespace
