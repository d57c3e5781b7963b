// Lookup and file rules of the FAT type on small mkfs.vfat volumes: short
// and long names found in either case, the case flags of short names,
// names the format cannot hold, reads and seeks at the end of a file, the
// refusal of every writing call, volumes that are not FAT, and read errors
// that leave a file failed.
#include "fat_fixture.h"
#include "fs/fat/ff.h"

namespace {

using test::fat_test;
using test::test_disk;

class fat_lookup : public fat_test {
protected:
	test_disk &build(bool partition = false)
	{
		craft_file("ABC.TXT", 5000);
		craft_file("s/ZIMAGE", 3000);
		craft_file("l/zImage", 4000);
		craft_file("sub/inner.txt", 20);
		craft_file("f1050.bin", 1050);
		craft_file("empty", 0);
		craft_file("big.bin", 700 * 1024);
		craft_file("tail.bin", 5000);
		vol = make_volume({16, 8192, 1, 2, partition}, "craft");
		test_disk &d = load_file(vol);
		g = geometry_of(d);
		return d;
	}

	std::string vol;
	geometry g{};
};

TEST_F(fat_lookup, short_and_long_names_are_found_in_either_case)
{
	build();
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	const struct {
		const char *path;
		int64_t size;
	} cases[] = {
		{"/mnt/s/ZIMAGE", 3000}, {"/mnt/s/zImage", 3000}, {"/mnt/s/zimage", 3000},
		{"/mnt/l/zImage", 4000}, {"/mnt/l/ZIMAGE", 4000}, {"/mnt/l/ZiMaGe", 4000},
		{"/mnt/abc.txt", 5000},  {"/mnt/SUB/INNER.TXT", 20},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.path);
		struct vexmoor::stat s;
		ASSERT_EQ(vexmoor::stat(c.path, &s), 0);
		EXPECT_EQ(s.st_size, c.size);
		uint32_t crc;
		EXPECT_EQ(read_crc(c.path, &crc), c.size);
	}
	EXPECT_EQ(list("/mnt/s"), std::vector<std::string>{"ZIMAGE"});
	EXPECT_EQ(list("/mnt/l"), std::vector<std::string>{"zImage"});
	// No "." or ".." in a subdirectory.
	EXPECT_EQ(list("/mnt/sub"), std::vector<std::string>{"inner.txt"});
}

// A listing goes on where it was after other path calls in between (they
// move the volume's sector window and reuse the long-name buffer).
TEST_F(fat_lookup, a_listing_survives_path_calls_between_its_entries)
{
	build();
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	std::vector<std::string> plain = list("/mnt");
	ASSERT_EQ(plain.size(), 8u);

	std::vector<std::string> mixed;
	vexmoor::DIR *d = vexmoor::opendir("/mnt");
	ASSERT_NE(d, nullptr);
	while (vexmoor::dirent *e = vexmoor::readdir(d)) {
		mixed.push_back(e->d_name);
		struct vexmoor::stat s;
		EXPECT_EQ(vexmoor::stat(("/mnt/" + mixed.back()).c_str(), &s), 0);
		EXPECT_EQ(vexmoor::stat("/mnt/l/zImage", &s), 0);
		EXPECT_EQ(vexmoor::stat("/mnt/sub/inner.txt", &s), 0);
	}
	EXPECT_EQ(vexmoor::closedir(d), 0);
	EXPECT_EQ(mixed, plain);
}

// Names of 40 characters take four long-name entries and a short one: in
// a run of them some sequences start in one sector and end in the next (in
// a directory of 512-byte clusters, in the next cluster too).
TEST_F(fat_lookup, long_names_whose_entries_cross_sector_and_cluster_boundaries)
{
	std::vector<std::string> names;
	for (int i = 0; i < 12; i++) {
		char n[64];
		snprintf(n, sizeof(n), "a name of forty characters, number %04d", i);
		ASSERT_EQ(strlen(n), 39u);
		names.push_back(std::string(n) + "x");
		craft_file(names.back(), 100 + i);
		craft_file("dir/" + names.back(), 200 + i);
	}
	vol = make_volume({16, 8192, 1, 2, false}, "craft");
	test_disk &d = load_file(vol);
	g = geometry_of(d);
	int crossing = 0;
	for (const std::string &n : names) {
		int64_t sfn = find_root_entry(d, g, sfn_of(vol, n));
		ASSERT_GE(sfn, 0) << n;
		ASSERT_EQ(d.medium(sfn - 4 * 32, 1)[0], 0x44) << n;
		crossing += (sfn - 4 * 32) / 512 != sfn / 512;
	}
	EXPECT_GT(crossing, 0);

	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	std::vector<std::string> want = names;
	want.push_back("dir");
	std::sort(want.begin(), want.end());
	std::vector<std::string> got = list("/mnt");
	std::sort(got.begin(), got.end());
	EXPECT_EQ(got, want);
	got = list("/mnt/dir");
	std::sort(got.begin(), got.end());
	want.erase(std::find(want.begin(), want.end(), "dir"));
	EXPECT_EQ(got, want);
	for (int i = 0; i < 12; i++) {
		struct vexmoor::stat s;
		ASSERT_EQ(vexmoor::stat(("/mnt/" + names[i]).c_str(), &s), 0);
		EXPECT_EQ(s.st_size, 100 + i);
		ASSERT_EQ(vexmoor::stat(("/mnt/dir/" + names[i]).c_str(), &s), 0);
		EXPECT_EQ(s.st_size, 200 + i);
	}
}

// Short names are shown in lower case where their case flags say so.
TEST_F(fat_lookup, case_flags_of_short_names)
{
	const struct {
		uint8_t flags;
		const char *name;
	} cases[] = {
		{0x00, "ABC.TXT"},
		{0x08, "abc.TXT"},
		{0x10, "ABC.txt"},
		{0x18, "abc.txt"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		test_disk &d = build();
		int64_t entry = find_root_entry(d, g, "ABC     TXT");
		ASSERT_GE(entry, 0);
		d.set_medium(entry + 12, {c.flags});
		ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
		std::vector<std::string> names = list("/mnt");
		EXPECT_NE(std::find(names.begin(), names.end(), c.name), names.end());
		uint32_t crc;
		EXPECT_EQ(read_crc(std::string("/mnt/") + c.name, &crc), 5000);
		ASSERT_EQ(vexmoor::umount("/mnt"), 0);
		drop_disks();
		test::host("rm -rf " + path("craft"));
	}
}

// Characters outside ASCII, the characters the format forbids, and
// segments of more than 255 characters fail with the "File name too long"
// number.
TEST_F(fat_lookup, names_the_format_cannot_hold)
{
	build();
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	const std::string too_long(256, 'a');
	const struct {
		std::string path;
		int result;
	} cases[] = {
		{"/mnt/\xc3\xa4", -36},
		{"/mnt/sub/\xff", -36},
		{"/mnt/a*b", -36},
		{"/mnt/a:b", -36},
		{"/mnt/a?", -36},
		{"/mnt/a|b", -36},
		{"/mnt/a\x7f", -36},
		{"/mnt/" + too_long, -36},
		{"/mnt/" + std::string(255, 'a'), -ENOENT},
		{"/mnt/ABC.TXT/x", -ENOTDIR},
		{"/mnt/missing/x", -ENOENT},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.path);
		struct vexmoor::stat s;
		EXPECT_EQ(vexmoor::stat(c.path.c_str(), &s), c.result);
	}
	// The volume layer: the root itself has no entry.
	vexmoor::FILINFO info{};
	auto *priv = static_cast<vexmoor::fat_priv *>(
		vexmoor::fs_mounts().last()->dev.priv);
	EXPECT_EQ(vexmoor::f_stat(&priv->fat, "", &info), vexmoor::FR_NO_FILE);
	EXPECT_EQ(vexmoor::f_stat(&priv->fat, "/", &info), vexmoor::FR_NO_FILE);
	EXPECT_EQ(vexmoor::f_stat(&priv->fat, "/sub", &info), vexmoor::FR_OK);
	EXPECT_EQ(info.fattrib & vexmoor::AM_DIR, vexmoor::AM_DIR);
}

// An entry's long name is given whole when it fits the caller's buffer
// with its terminator, and not at all (an empty text) when it does not; the
// 8.3 name is given either way.
TEST_F(fat_lookup, a_long_name_is_given_only_when_it_fits_with_its_terminator)
{
	build();
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	auto *priv = static_cast<vexmoor::fat_priv *>(
		vexmoor::fs_mounts().last()->dev.priv);
	const struct {
		uint32_t room;
		const char *lfname;
	} cases[] = {
		{64, "zImage"}, {7, "zImage"}, {6, ""}, {2, ""}, {1, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.room);
		vexmoor::FF_DIR dj{};
		ASSERT_EQ(vexmoor::f_opendir(&priv->fat, &dj, "/l"), vexmoor::FR_OK);
		int seen = 0;
		for (;;) {
			char text[64];
			memset(text, 'x', sizeof(text));
			vexmoor::FILINFO info{};
			info.lfname = text;
			info.lfsize = c.room;
			ASSERT_EQ(vexmoor::f_readdir(&dj, &info), vexmoor::FR_OK);
			if (!info.fname[0])
				break;
			if (strcmp(info.fname, "ZIMAGE"))
				continue;
			seen++;
			EXPECT_STREQ(text, c.lfname);
		}
		EXPECT_EQ(seen, 1);
	}
}

TEST_F(fat_lookup, reads_and_seeks_at_the_end_of_a_file)
{
	build();
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	std::vector<char> buf(2000);

	int fd = vexmoor::open("/mnt/f1050.bin", O_RDONLY);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(vexmoor::lseek(fd, 100, SEEK_SET), 100);
	EXPECT_EQ(vexmoor::read(fd, buf.data(), 1000), 950);
	EXPECT_EQ(vexmoor::read(fd, buf.data(), 1000), 0);
	ASSERT_EQ(vexmoor::lseek(fd, 300, SEEK_SET), 300);
	EXPECT_EQ(vexmoor::lseek(fd, 10, SEEK_CUR), 310);
	EXPECT_EQ(vexmoor::lseek(fd, 1051, SEEK_SET), -1);
	EXPECT_EQ(vexmoor::close(fd), 0);

	fd = vexmoor::open("/mnt/f1050.bin", O_RDONLY | O_APPEND);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(vexmoor::lseek(fd, 0, SEEK_CUR), 1050);
	EXPECT_EQ(vexmoor::read(fd, buf.data(), 10), 0);
	EXPECT_EQ(vexmoor::close(fd), 0);

	fd = vexmoor::open("/mnt/empty", O_RDONLY);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(vexmoor::read(fd, buf.data(), 10), 0);
	EXPECT_EQ(vexmoor::lseek(fd, 0, SEEK_END), 0);
	EXPECT_EQ(vexmoor::close(fd), 0);

	EXPECT_EQ(vexmoor::open("/mnt/sub", O_RDONLY), -EISDIR);
}

TEST_F(fat_lookup, nothing_writes)
{
	build();
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	EXPECT_EQ(vexmoor::open("/mnt/ABC.TXT", O_WRONLY), -EROFS);
	EXPECT_EQ(vexmoor::open("/mnt/ABC.TXT", O_RDWR), -EROFS);
	EXPECT_EQ(vexmoor::open("/mnt/new", O_WRONLY | O_CREAT), -EROFS);
	EXPECT_EQ(vexmoor::mkdir("/mnt/dir", 0), -EROFS);
	EXPECT_EQ(vexmoor::unlink("/mnt/ABC.TXT"), -EROFS) << "read-only, as for mkdir";
	EXPECT_EQ(vexmoor::rmdir("/mnt/l"), -ENOTEMPTY);
	EXPECT_EQ(vexmoor::rmdir("/mnt/sub/inner.txt"), -ENOTDIR);
}

TEST_F(fat_lookup, devices_without_a_fat_volume)
{
	// All zeros.
	add_disk(8192);
	EXPECT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), -EINVAL);
	EXPECT_EQ(vexmoor::mount("/dev/disk0", nullptr, "/mnt"), -EINVAL) << "there, but nothing known on it";
	EXPECT_EQ(vexmoor::mount("/dev/nothing", "fat", "/mnt"), -EINVAL);
	vexmoor::FATFS fs{};
	fs.userdata = vexmoor::cdev_by_name("disk0");
	EXPECT_EQ(vexmoor::f_mount(&fs), vexmoor::FR_NO_FILESYSTEM);
	drop_disks();

	// A master boot record whose first partition holds no FAT volume.
	std::string img = make_image("8M", "label: dos\nstart=2048, size=4096, type=c\n");
	test_disk &d = load_image(img, 16384);
	fs = {};
	fs.userdata = vexmoor::cdev_by_name("disk0");
	EXPECT_EQ(vexmoor::f_mount(&fs), vexmoor::FR_NO_FILESYSTEM);
	EXPECT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), -EINVAL);
	(void)d;
}

// A read that fails leaves the file failed (an I/O error from then on,
// without another read of the card); the volume and other files read on.
TEST_F(fat_lookup, a_failed_read_leaves_the_file_failed)
{
	test_disk &d = build();
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	int fd = vexmoor::open("/mnt/tail.bin", O_RDONLY);
	ASSERT_GE(fd, 0);
	char buf[1000];
	d.fail_reads = true;
	EXPECT_EQ(vexmoor::read(fd, buf, sizeof(buf)), -EIO);
	d.fail_reads = false;
	const size_t reads = d.reads.size();
	EXPECT_EQ(vexmoor::read(fd, buf, sizeof(buf)), -EIO);
	EXPECT_LT(vexmoor::lseek(fd, 10, SEEK_SET), 0);
	EXPECT_EQ(d.reads.size(), reads) << "the file failed before: the card is not asked again";
	EXPECT_EQ(vexmoor::close(fd), 0);

	uint32_t crc;
	EXPECT_EQ(read_crc("/mnt/tail.bin", &crc), 5000);
	EXPECT_EQ(read_crc("/mnt/ABC.TXT", &crc), 5000);
}

} // namespace
