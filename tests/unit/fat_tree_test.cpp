// FAT volumes made by mkfs.vfat and filled by mcopy from a random tree: the
// driver must list every directory and read every file as the manifest
// says (names, sizes, zlib crc32), for FAT12, FAT16 and FAT32, cluster sizes
// from 512 bytes to 32 KiB, one or two FATs, on the whole device and in a
// partition (found through the partition table or through the master boot
// record of the whole device), mounted by type and by detection.
#include "fat_fixture.h"
#include "fs/fat/ff.h"

namespace {

using test::fat_test;
using test::manifest;

struct tree_case {
	const char *what;
	test::volume_spec vol;
	// The device to mount: the whole disk or its first partition.
	const char *device;
	// Null: the type is detected from the contents.
	const char *type;
	int seed, files, max_size;
	// Delete every n-th plain file of the "many" directory (0: none).
	int delete_every = 0;
};

const tree_case tree_cases[] = {
	{"FAT12, 512-byte clusters, two FATs, whole device, detected",
	 {12, 4000, 1, 2, false}, "disk0", nullptr, 1, 30, 20000},
	{"FAT12, 4 KiB clusters, one FAT, partition, deleted entries",
	 {12, 30000, 8, 1, true}, "disk0.0", "fat", 2, 60, 300000, 7},
	{"FAT12, 32 KiB clusters, two FATs, whole device",
	 {12, 200000, 64, 2, false}, "disk0", "fat", 3, 60, 500000},
	{"FAT16, 512-byte clusters, two FATs, whole device, deleted entries",
	 {16, 60000, 1, 2, false}, "disk0", "fat", 4, 80, 300000, 5},
	{"FAT16, 2 KiB clusters, one FAT, partition, detected",
	 {16, 131072, 4, 1, true}, "disk0.0", nullptr, 5, 80, 1000000},
	{"FAT16 in a partition, mounted through the master boot record",
	 {16, 40000, 2, 2, true}, "disk0", "fat", 6, 50, 200000},
	// mcopy cannot place the longest names in a FAT32 directory of
	// 512-byte clusters ("No directory slots").
	{"FAT32, 1 KiB clusters, two FATs, whole device, detected",
	 {32, 140000, 2, 2, false}, "disk0", nullptr, 7, 80, 300000},
	{"FAT32, 4 KiB clusters, one FAT, partition",
	 {32, 600000, 8, 1, true}, "disk0.0", "fat", 8, 100, 2000000, 11},
	{"FAT32, 2 KiB clusters, in a partition, mounted through the master boot record",
	 {32, 280000, 4, 2, true}, "disk0", "fat", 9, 60, 400000},
};

void PrintTo(const tree_case &c, std::ostream *os)
{
	*os << c.what;
}

uint8_t fat_type_of_mount()
{
	for (vexmoor::fs_device_d &fsdev :
	     vexmoor::fs_mounts())
		if (!strcmp(fsdev.dev.name, "fat"))
			return static_cast<vexmoor::fat_priv *>(fsdev.dev.priv)->fat.fs_type;
	return 0;
}

std::vector<uint8_t> host_bytes(const std::string &file)
{
	std::ifstream in(file, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class fat_tree : public fat_test, public ::testing::WithParamInterface<tree_case> {};

TEST_P(fat_tree, reads_as_its_manifest_says)
{
	const tree_case &c = GetParam();
	SCOPED_TRACE(c.what);
	manifest want = make_tree(c.seed, c.files, c.max_size);
	ASSERT_FALSE(want.empty());

	std::vector<std::string> deleted;
	if (c.delete_every) {
		manifest kept;
		int n = 0;
		for (const std::string &line : want) {
			std::string p = test::manifest_path(line);
			if (line[0] == 'f' && p.rfind("many/", 0) == 0 && n++ % c.delete_every == 0)
				deleted.push_back(p);
			else
				kept.push_back(line);
		}
		want = kept;
		ASSERT_FALSE(deleted.empty());
	}
	std::string img = make_volume(c.vol, "tree", deleted);
	test::test_disk &d = load_file(img);
	if (c.vol.partition) {
		ASSERT_EQ(vexmoor::parse_partition_table(&d.blk), 0);
	}

	std::string dev = std::string("/dev/") + c.device;
	ASSERT_EQ(vexmoor::mount(dev.c_str(), c.type, "/mnt"), 0) << dev;
	EXPECT_EQ(fat_type_of_mount(), c.vol.fat == 12   ? vexmoor::FS_FAT12
				       : c.vol.fat == 16 ? vexmoor::FS_FAT16
							 : vexmoor::FS_FAT32);

	manifest got = walk_mount();
	EXPECT_EQ(got.size(), want.size());
	EXPECT_TRUE(got == want) << test::manifest_diff(want, got);

	for (const std::string &p : deleted) {
		struct vexmoor::stat s;
		EXPECT_EQ(vexmoor::stat(("/mnt/" + p).c_str(), &s), -ENOENT) << p;
	}
}

// Positions reached by lseek read what the host file holds there: inside a
// sector, at sector and cluster boundaries, backwards and forwards.
TEST_P(fat_tree, seeks_read_the_bytes_at_their_position)
{
	const tree_case &c = GetParam();
	manifest want = make_tree(c.seed, c.files, c.max_size);
	std::string biggest;
	uint64_t size = 0;
	for (const std::string &line : want)
		if (line[0] == 'f') {
			uint64_t s = std::stoull(line.substr(2));
			if (s > size) {
				size = s;
				biggest = test::manifest_path(line);
			}
		}
	ASSERT_GT(size, 3000u);
	std::vector<uint8_t> host = host_bytes(path("tree/" + biggest));
	ASSERT_EQ(host.size(), size);

	test::test_disk &d = load_file(make_volume(c.vol));
	if (c.vol.partition) {
		ASSERT_EQ(vexmoor::parse_partition_table(&d.blk), 0);
	}
	ASSERT_EQ(vexmoor::mount((std::string("/dev/") + c.device).c_str(), "fat", "/mnt"), 0);

	int fd = vexmoor::open(("/mnt/" + biggest).c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	const int64_t bcs = c.vol.cluster * 512;
	const int64_t sz = static_cast<int64_t>(size);
	const int64_t positions[] = {0, 1, 511, 512, 513, bcs - 1, bcs, bcs + 1, 2 * bcs, sz / 2,
				     sz / 3, 7, sz - 1, sz - 600, 100, sz - bcs - 3};
	std::vector<uint8_t> buf(3000);
	for (int64_t pos : positions) {
		if (pos < 0 || pos >= sz)
			continue;
		SCOPED_TRACE(pos);
		ASSERT_EQ(vexmoor::lseek(fd, pos, SEEK_SET), pos);
		const size_t n = static_cast<size_t>(std::min<int64_t>(1500, sz - pos));
		ASSERT_EQ(vexmoor::read(fd, buf.data(), 1500), static_cast<ssize_t>(n));
		EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<long>(n), host.begin() + pos));
	}
	// From the current position: back 300 and forward 10.
	ASSERT_EQ(vexmoor::lseek(fd, 1000, SEEK_SET), 1000);
	ASSERT_EQ(vexmoor::lseek(fd, -300, SEEK_CUR), 700);
	ASSERT_EQ(vexmoor::lseek(fd, 10, SEEK_CUR), 710);
	ASSERT_EQ(vexmoor::read(fd, buf.data(), 100), 100);
	EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 100, host.begin() + 710));
	EXPECT_EQ(vexmoor::lseek(fd, 0, SEEK_END), sz);
	EXPECT_EQ(vexmoor::read(fd, buf.data(), 100), 0);
	EXPECT_EQ(vexmoor::close(fd), 0);
}

INSTANTIATE_TEST_SUITE_P(volumes, fat_tree, ::testing::ValuesIn(tree_cases),
			 [](const ::testing::TestParamInfo<tree_case> &info) {
				 return "case" + std::to_string(info.index);
			 });

} // namespace
