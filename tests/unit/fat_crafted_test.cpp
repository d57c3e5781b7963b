// FAT volumes made by mkfs.vfat and mcopy, then broken on purpose by bytes
// poked into the loaded medium: long-name order numbers beyond the longest
// name, boot sectors whose sums wrap in 32 bits or pass the device, cluster
// chains that loop or leave the volume, names no path can hold, and the FAT
// type at the cluster counts where the format changes it. Each case checks
// the error and that nothing reads outside its buffers (the sanitizer build
// is the judge of that).
#include <functional>

#include "cmd_runner.h"
#include "console_capture.h"
#include "fat_fixture.h"
#include "fs/fat/ff.h"

TEST_COMMAND(cat);

namespace {

using test::fat_test;
using test::test_disk;

const std::string NAME255 = "long-" + std::string(250, 'x');

class fat_crafted : public fat_test {
protected:
	// The crafted tree on a volume of the given FAT type (512-byte
	// clusters), loaded as disk0.
	test_disk &build(int fat)
	{
		craft_file("ABC.TXT", 5000);
		craft_file("short-lfn.txt", 100);
		craft_file(NAME255, 10);
		craft_file("chain.bin", 5 * 512);
		craft_file("f1050.bin", 1050);
		craft_file("sub/inner.txt", 20);
		vol = make_volume({fat, fat == 12 ? 4000 : 8192, 1, 2, false}, "craft");
		test_disk &d = load_file(vol);
		g = geometry_of(d);
		this->fat = fat;
		return d;
	}

	// The volume loaded again as a new disk: the block cache of the old one
	// holds what was read before a poke.
	test_disk &reload()
	{
		drop_disks();
		return load_file(vol);
	}

	int64_t entry_of(test_disk &d, const std::string &file)
	{
		int64_t off = find_root_entry(d, g, sfn_of(vol, file));
		EXPECT_GE(off, 0) << file;
		return off;
	}

	unsigned first_cluster(test_disk &d, int64_t entry)
	{
		return le(d.medium(entry, 32), 26, 2);
	}

	unsigned link_of(test_disk &d, unsigned c)
	{
		if (fat == 16)
			return le(d.medium(g.fat_off() + c * 2, 2), 0, 2);
		unsigned v = le(d.medium(g.fat_off() + c + c / 2, 2), 0, 2);
		return c & 1 ? v >> 4 : v & 0xFFF;
	}

	static void put_lfn_chars(test_disk &d, int64_t entry, const std::u16string &chars)
	{
		static const int ofs[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
		for (size_t k = 0; k < 13; k++) {
			uint16_t c = k < chars.size() ? chars[k] : k == chars.size() ? 0 : 0xFFFF;
			d.set_medium(entry + ofs[k], {uint8_t(c), uint8_t(c >> 8)});
		}
	}

	// The next case starts from a new tree and disk.
	void start_again()
	{
		drop_disks();
		test::host("rm -rf " + path("craft"));
	}

	std::vector<std::string> root_names()
	{
		std::vector<std::string> names = list("/mnt");
		std::sort(names.begin(), names.end());
		return names;
	}

	std::string vol;
	geometry g{};
	int fat = 0;
};

bool has(const std::vector<std::string> &v, const std::string &s)
{
	return std::find(v.begin(), v.end(), s) != v.end();
}

// An order number that would put characters at or beyond the 256th place
// of the name is refused: the entry is listed and found by its short name.
TEST_F(fat_crafted, long_name_orders_beyond_the_name_buffer_are_refused)
{
	const struct {
		const char *what;
		uint8_t order;
	} cases[] = {
		{"order 21: characters from place 260", 0x40 | 21},
		{"order 20 with 13 characters: places 247 to 259", 0x40 | 20},
		{"order 63, the largest the field holds", 0x40 | 63},
		{"order 0", 0x40},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		test_disk &d = build(16);
		int64_t sfn = entry_of(d, "short-lfn.txt");
		d.set_medium(sfn - 32, {c.order});
		ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);

		std::vector<std::string> names = root_names();
		EXPECT_FALSE(has(names, "short-lfn.txt"));
		EXPECT_TRUE(has(names, "SHORT-~1.TXT"));
		EXPECT_TRUE(has(names, NAME255));
		struct vexmoor::stat s;
		EXPECT_EQ(vexmoor::stat("/mnt/short-lfn.txt", &s), -ENOENT);
		ASSERT_EQ(vexmoor::stat("/mnt/SHORT-~1.TXT", &s), 0);
		EXPECT_EQ(s.st_size, 100);

		ASSERT_EQ(vexmoor::umount("/mnt"), 0);
		start_again();
	}
}

// The longest name (255 characters, 20 entries) is listed and found; the
// same sequence with the terminator replaced, a 256th character, is not.
TEST_F(fat_crafted, a_long_name_of_256_characters_is_refused)
{
	test_disk &d = build(16);
	int64_t sfn = entry_of(d, NAME255);
	const int64_t last = sfn - 20 * 32;
	ASSERT_EQ(d.medium(last, 1)[0], 0x40 | 20);
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	EXPECT_TRUE(has(root_names(), NAME255));
	struct vexmoor::stat s;
	EXPECT_EQ(vexmoor::stat(("/mnt/" + NAME255).c_str(), &s), 0);
	ASSERT_EQ(vexmoor::umount("/mnt"), 0);

	// Places 247 to 254 hold "x", the terminator is at place 255.
	put_lfn_chars(reload(), last, u"xxxxxxxxy");
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	std::vector<std::string> names = root_names();
	EXPECT_FALSE(has(names, NAME255 + "y"));
	EXPECT_FALSE(has(names, NAME255));
	EXPECT_TRUE(has(names, "LONG-X~1"));
	EXPECT_EQ(vexmoor::stat(("/mnt/" + NAME255).c_str(), &s), -ENOENT);
}

// Boot sector values whose sums wrap in 32 bits, or that place the volume
// beyond its device, are refused before any sector is computed from them.
TEST_F(fat_crafted, boot_sector_sums_are_taken_in_64_bits_and_checked_against_the_device)
{
	auto le16 = [](unsigned v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
	auto le32 = [](unsigned v) {
		return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
	};
	const struct {
		const char *what;
		std::vector<std::pair<int, std::vector<uint8_t>>> pokes;
		int result;
	} cases[] = {
		{"untouched", {}, 0},
		{"total sectors one beyond the device", {{19, le16(0)}, {32, le32(8193)}}, -EINVAL},
		{"total sectors 0xFFFFFFFF", {{19, le16(0)}, {32, le32(0xFFFFFFFF)}}, -EINVAL},
		{"FAT size 0x80000000 twice wraps to 0", {{22, le16(0)}, {36, le32(0x80000000)}}, -EINVAL},
		{"FAT size 0xFFFFFFFF", {{22, le16(0)}, {36, le32(0xFFFFFFFF)}}, -EINVAL},
		{"reserved sectors beyond the volume", {{14, le16(0xFFFF)}}, -EINVAL},
		{"1024 bytes per sector", {{11, le16(1024)}}, -EINVAL},
		{"three sectors per cluster", {{13, {3}}}, -EINVAL},
		{"three FATs", {{16, {3}}}, -EINVAL},
		{"root entries not a multiple of 16", {{17, le16(513)}}, -EINVAL},
		{"FAT too small for the clusters", {{22, le16(8)}}, -EINVAL},
	};
	build(16);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		test_disk &d = reload();
		for (const auto &[off, bytes] : c.pokes)
			d.set_medium(off, bytes);
		d.reads.clear();
		vexmoor::FATFS fs{};
		fs.userdata = vexmoor::cdev_by_name("disk0");
		ASSERT_NE(fs.userdata, nullptr);
		EXPECT_EQ(vexmoor::fat_errno(vexmoor::f_mount(&fs)), c.result);
		EXPECT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), c.result ? -EINVAL : 0);
		if (!c.result) {
			EXPECT_TRUE(has(root_names(), "ABC.TXT"));
			ASSERT_EQ(vexmoor::umount("/mnt"), 0);
		}
	}
}

// A volume in a partition whose boot sector claims more sectors than the
// partition has: refused, although the disk is large enough.
TEST_F(fat_crafted, a_volume_larger_than_its_partition_is_refused)
{
	craft_file("ABC.TXT", 5000);
	std::string img = make_volume({16, 8192, 1, 2, true}, "craft");
	test_disk &d = load_file(img);
	ASSERT_EQ(vexmoor::parse_partition_table(&d.blk), 0);
	ASSERT_EQ(vexmoor::mount("/dev/disk0.0", "fat", "/mnt"), 0);
	ASSERT_EQ(vexmoor::umount("/mnt"), 0);

	drop_disks();
	test_disk &b = load_file(img);
	ASSERT_EQ(vexmoor::parse_partition_table(&b.blk), 0);
	const int64_t boot = 2048 * 512;
	b.set_medium(boot + 19, {0, 0});
	b.set_medium(boot + 32, {uint8_t(8193 & 0xFF), uint8_t(8193 >> 8), 0, 0});
	EXPECT_EQ(vexmoor::mount("/dev/disk0.0", "fat", "/mnt"), -EINVAL);
	// Through the master boot record of the whole disk, the same.
	EXPECT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), -EINVAL);
}

// Cluster chains that come back to a cluster of the file, or leave the
// volume, end the read with an error; a loop after the clusters the size
// needs does not matter.
TEST_F(fat_crafted, cluster_chains_that_loop_or_leave_the_volume_fail_the_read)
{
	const struct {
		const char *what;
		int link_from; // index in the file's chain
		int link_to;   // index in the chain, or -1 for `value`
		unsigned value;
		bool fails;
	} cases[] = {
		{"intact", -1, 0, 0, false},
		{"the last cluster links back to the first: after the size", 4, 0, 0, false},
		{"the third links back to the first", 2, 0, 0, true},
		{"the second links to itself", 1, 1, 0, true},
		{"the fourth links to itself", 3, 3, 0, true},
		{"the third links beyond the volume", 2, -1, 0xFF0, true},
		{"the third links to a free cluster", 2, -1, 0, true},
		{"the third links to cluster 1", 2, -1, 1, true},
		{"the chain ends after the third", 2, -1, 0xFFF, true},
	};
	for (int type : {12, 16}) {
		for (const auto &c : cases) {
			SCOPED_TRACE(std::string(c.what) + (type == 12 ? " (FAT12)" : " (FAT16)"));
			test_disk &d = build(type);
			unsigned chain[5];
			chain[0] = first_cluster(d, entry_of(d, "chain.bin"));
			for (int i = 1; i < 5; i++)
				chain[i] = link_of(d, chain[i - 1]);
			if (c.link_from >= 0) {
				unsigned v = c.link_to >= 0 ? chain[c.link_to] : c.value;
				if (type == 16 && v >= 0xFF0)
					v |= 0xF000;
				set_link(d, g, type, chain[c.link_from], v);
			}
			ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
			uint32_t crc;
			int64_t n = read_crc("/mnt/chain.bin", &crc);
			if (c.fails) {
				EXPECT_LT(n, 0);
			} else {
				EXPECT_EQ(n, 5 * 512);
			}
			// A file whose read failed stays failed; others read on.
			int fd = vexmoor::open("/mnt/chain.bin", O_RDONLY);
			ASSERT_GE(fd, 0);
			char buf[600];
			EXPECT_EQ(vexmoor::read(fd, buf, sizeof(buf)) < 0, c.fails);
			EXPECT_EQ(vexmoor::read(fd, buf, 1) < 0, c.fails);
			EXPECT_EQ(vexmoor::close(fd), 0);
			EXPECT_EQ(read_crc("/mnt/ABC.TXT", &crc), 5000);

			ASSERT_EQ(vexmoor::umount("/mnt"), 0);
			start_again();
		}
	}
}

// A directory whose chain comes back to itself cannot be listed or looked
// through; the walk ends instead of going round.
TEST_F(fat_crafted, a_directory_chain_that_loops_is_refused)
{
	test_disk &d = build(16);
	unsigned sub = first_cluster(d, find_root_entry(d, g, "SUB        "));
	ASSERT_GE(sub, 2u);
	set_link(d, g, 16, sub, sub);
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	EXPECT_EQ(vexmoor::opendir("/mnt/sub"), nullptr);
	struct vexmoor::stat s;
	EXPECT_NE(vexmoor::stat("/mnt/sub/inner.txt", &s), 0);
	EXPECT_EQ(vexmoor::stat("/mnt/sub", &s), 0);
	EXPECT_TRUE(has(root_names(), "ABC.TXT"));
}

// Names that no path can hold, or that would mean "." or "..", are not
// listed; the rest of the directory is.
TEST_F(fat_crafted, names_that_are_no_path_component_are_not_listed)
{
	const struct {
		const char *what;
		const char *file;    // whose entry is poked
		std::string sfn;     // new short name, or empty
		std::u16string lfn;  // new long name, or empty
	} cases[] = {
		{"short name with a slash", "ABC.TXT", "A/C     TXT", u""},
		{"short name with a backslash", "ABC.TXT", "A\\C     TXT", u""},
		{"short name with a control character", "ABC.TXT", "A\x01" "C     TXT", u""},
		{"short name with DEL", "ABC.TXT", "A\x7f" "C     TXT", u""},
		{"long name with a slash", "short-lfn.txt", "", u"a/b"},
		{"long name with a backslash", "short-lfn.txt", "", u"a\\b"},
		{"long name with a control character", "short-lfn.txt", "", u"a\tb"},
		{"long name \".\"", "short-lfn.txt", "", u"."},
		{"long name \"..\"", "short-lfn.txt", "", u".."},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		test_disk &d = build(16);
		int64_t entry = entry_of(d, c.file);
		ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
		std::vector<std::string> before = root_names();
		ASSERT_TRUE(has(before, c.file));
		ASSERT_EQ(vexmoor::umount("/mnt"), 0);

		test_disk &p = reload();
		if (!c.sfn.empty())
			p.set_medium(entry, std::vector<uint8_t>(c.sfn.begin(), c.sfn.end()));
		else
			put_lfn_chars(p, entry - 32, c.lfn);
		ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
		std::vector<std::string> after = root_names();
		std::vector<std::string> want = before;
		want.erase(std::find(want.begin(), want.end(), c.file));
		EXPECT_EQ(after, want);

		ASSERT_EQ(vexmoor::umount("/mnt"), 0);
		start_again();
	}
}

// The type follows the cluster count as the format defines it: fewer than
// 4085 clusters is FAT12, fewer than 65525 FAT16, the rest FAT32 (which has
// no root entry count). The boot sector of a mkfs.vfat volume gets one FAT
// large enough for any type and a total that gives the count.
TEST_F(fat_crafted, the_type_follows_the_cluster_count)
{
	const struct {
		unsigned clusters, root_entries;
		int result;
		uint8_t type;
	} cases[] = {
		{1, 512, 0, vexmoor::FS_FAT12},
		{4084, 512, 0, vexmoor::FS_FAT12},
		{4085, 512, 0, vexmoor::FS_FAT16},
		{4086, 512, 0, vexmoor::FS_FAT16},
		{65524, 512, 0, vexmoor::FS_FAT16},
		{65525, 512, -EINVAL, 0},
		{65525, 0, 0, vexmoor::FS_FAT32},
		{65524, 0, -EINVAL, 0},
		{100000, 0, 0, vexmoor::FS_FAT32},
	};
	craft_file("ABC.TXT", 10);
	std::string img = make_volume({16, 8192, 1, 2, false}, "craft");
	for (const auto &c : cases) {
		SCOPED_TRACE(c.clusters);
		SCOPED_TRACE(c.root_entries);
		const unsigned fat_sectors = ((c.clusters + 2) * 4 + 511) / 512;
		const unsigned total = 1 + fat_sectors + c.root_entries / 16 + c.clusters;
		test_disk &d = load_file(img, static_cast<int>(total));
		auto w16 = [&](int off, unsigned v) { d.set_medium(off, {uint8_t(v), uint8_t(v >> 8)}); };
		auto w32 = [&](int off, unsigned v) {
			d.set_medium(off, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
		};
		w16(14, 1);
		d.set_medium(16, {1});
		w16(17, c.root_entries);
		w16(19, 0);
		w32(32, total);
		w16(22, 0);
		w32(36, fat_sectors);
		w32(44, 2);

		vexmoor::FATFS fs{};
		fs.userdata = vexmoor::cdev_by_name("disk0");
		EXPECT_EQ(vexmoor::fat_errno(vexmoor::f_mount(&fs)), c.result);
		EXPECT_EQ(fs.fs_type, c.type);
		if (!c.result) {
			EXPECT_EQ(fs.n_fatent, c.clusters + 2);
		}

		drop_disks();
	}
}

// Errors tell their cause: a file that is not there is "No such file or
// directory"; a cluster chain that loops or breaks off and a card that
// cannot be read are "I/O error", whether the read, a seek, an open for
// appending (which walks the chain to the end) or a lookup through a broken
// directory meets them, and never the driver's own number of a broken chain
// or "Invalid argument" for an open.
TEST_F(fat_crafted, errors_tell_their_cause)
{
	enum damage { none, chain_loops, chain_ends_early, dir_loops, card_fails };
	const struct {
		const char *what;
		damage dmg;
		std::function<int()> call;
		int result;
	} cases[] = {
		{"open of a missing file", none,
		 [] { return vexmoor::open("/mnt/missing.txt", O_RDONLY); }, -ENOENT},
		{"stat below a file", none,
		 [] {
			 struct vexmoor::stat s;
			 return vexmoor::stat("/mnt/ABC.TXT/x", &s);
		 },
		 -ENOTDIR},
		{"read of a chain that loops", chain_loops,
		 [] {
			 int fd = vexmoor::open("/mnt/chain.bin", O_RDONLY);
			 char buf[600];
			 int ret = fd < 0 ? fd : static_cast<int>(vexmoor::read(fd, buf, sizeof(buf)));
			 (void)vexmoor::close(fd); // the case's result is the read's
			 return ret;
		 },
		 -EIO},
		{"second read of a file whose chain loops", chain_loops,
		 [] {
			 int fd = vexmoor::open("/mnt/chain.bin", O_RDONLY);
			 char buf[600];
			 (void)vexmoor::read(fd, buf, sizeof(buf));
			 int ret = static_cast<int>(vexmoor::read(fd, buf, 1));
			 (void)vexmoor::close(fd); // the case's result is the read's
			 return ret;
		 },
		 -EIO},
		{"open for appending of a chain shorter than the file", chain_ends_early,
		 [] { return vexmoor::open("/mnt/chain.bin", O_RDONLY | O_APPEND); }, -EIO},
		{"open for appending when the card fails", card_fails,
		 [] { return vexmoor::open("/mnt/far.bin", O_RDONLY | O_APPEND); }, -EIO},
		{"read when the card fails", card_fails,
		 [] {
			 int fd = vexmoor::open("/mnt/far.bin", O_RDONLY);
			 static char buf[300000];
			 int ret = fd < 0 ? fd : static_cast<int>(vexmoor::read(fd, buf, sizeof(buf)));
			 (void)vexmoor::close(fd); // the case's result is the read's
			 return ret;
		 },
		 -EIO},
		{"stat through a directory whose chain loops", dir_loops,
		 [] {
			 struct vexmoor::stat s;
			 return vexmoor::stat("/mnt/sub/inner.txt", &s);
		 },
		 -EIO},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		craft_file("ABC.TXT", 5000);
		craft_file("chain.bin", 5 * 512);
		// Its last sector lies beyond the block cache's first chunk.
		craft_file("far.bin", 200 * 1024 + 100);
		craft_file("sub/inner.txt", 20);
		vol = make_volume({16, 8192, 1, 2, false}, "craft");
		test_disk &d = load_file(vol);
		g = geometry_of(d);
		fat = 16;
		unsigned chain[5];
		chain[0] = first_cluster(d, entry_of(d, "chain.bin"));
		for (int i = 1; i < 5; i++)
			chain[i] = link_of(d, chain[i - 1]);
		if (c.dmg == chain_loops)
			set_link(d, g, 16, chain[2], chain[0]);
		if (c.dmg == chain_ends_early)
			set_link(d, g, 16, chain[2], 0xFFFF);
		if (c.dmg == dir_loops) {
			unsigned sub = first_cluster(d, find_root_entry(d, g, "SUB        "));
			set_link(d, g, 16, sub, sub);
		}
		ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
		if (c.dmg == card_fails) {
			// The directory is read (and cached); what is read after it
			// fails.
			struct vexmoor::stat s;
			ASSERT_EQ(vexmoor::stat("/mnt/far.bin", &s), 0);
			d.fail_reads = true;
		}
		const int ret = c.call();
		EXPECT_EQ(ret, c.result);
		const char *text = c.result == -EIO ? "I/O error"
				   : c.result == -ENOENT ? "No such file or directory"
							 : "Not a directory";
		EXPECT_STREQ(vexmoor::strerror(-ret), text);
		d.fail_reads = false;
		ASSERT_EQ(vexmoor::umount("/mnt"), 0);
		start_again();
	}
}

// What a user reads at the console: cat names the cause.
TEST_F(fat_crafted, cat_of_a_broken_chain_says_io_error)
{
	test_disk &d = build(16);
	unsigned first = first_cluster(d, entry_of(d, "chain.bin"));
	set_link(d, g, 16, first, first);
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	test::capture_start();
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_cat, {"cat", "/mnt/chain.bin"}), 1);
	EXPECT_EQ(test::captured(), "read: I/O error\n");
	test::capture_start();
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_cat, {"cat", "/mnt/missing.txt"}), 1);
	EXPECT_EQ(test::captured(), "could not open /mnt/missing.txt: No such file or directory\n");
}

} // namespace
