// Hash-indexed ext4 directories, made by make_ext_image.py --htree (mke2fs
// -d, e2fsck -fD with each hash, signed and unsigned): every name of a
// directory of 3,000 is found through the index with the inode debugfs
// gives it, reading a few blocks, not the directory; the hashes agree with
// debugfs dx_hash; and an index damaged field by field is stepped around:
// every name is still found, through the entries.

#include "ext4_fixture.h"

#include <set>

namespace {

using test::ext4_test;

std::string from_hex(const std::string &hex)
{
	std::string s;
	for (size_t i = 0; i + 1 < hex.size(); i += 2)
		s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
	return s;
}

struct named_inode {
	uint32_t ino;
	std::string name;
};

std::vector<named_inode> read_names(const std::string &dir)
{
	std::vector<named_inode> v;
	std::ifstream in(dir + "/names");
	std::string line;
	while (std::getline(in, line)) {
		size_t tab = line.find('\t');
		v.push_back({static_cast<uint32_t>(std::stoul(line.substr(0, tab))), from_hex(line.substr(tab + 1))});
	}
	return v;
}

std::map<std::string, uint64_t> read_layout(const std::string &dir)
{
	std::map<std::string, uint64_t> m;
	std::ifstream in(dir + "/layout");
	std::string key;
	uint64_t value;
	while (in >> key >> value)
		m[key] = value;
	return m;
}

constexpr const char *htrees[] = {
	"half_md4-1k", "half_md4-unsigned-1k", "tea-1k", "tea-unsigned-1k",
	"legacy-1k", "legacy-unsigned-1k", "half_md4-4k-nocsum",
};

class ext4_htree : public ext4_test, public ::testing::WithParamInterface<const char *> {
protected:
	static void SetUpTestSuite()
	{
		test::ext_images::get().prepare("htree", std::vector<std::string>(std::begin(htrees), std::end(htrees)));
	}

	// The card sectors a stat of the path reads.
	static size_t sectors_for_stat(test::test_disk &d, const std::string &path, struct vexmoor::stat *s)
	{
		d.reads.clear();
		EXPECT_EQ(vexmoor::stat(path.c_str(), s), 0) << path;
		size_t n = 0;
		for (const test::blk_call &c : d.reads)
			n += static_cast<size_t>(c.num_blocks);
		return n;
	}
};

TEST_P(ext4_htree, finds_every_name_through_the_index)
{
	std::string dir = test::ext_images::get().dir("htree", GetParam());
	ASSERT_FALSE(dir.empty());
	std::vector<named_inode> names = read_names(dir);
	ASSERT_EQ(names.size(), 3000u);
	const uint64_t blksz = read_layout(dir)["block_size"];
	test::test_disk &d = load_whole(dir + "/image");
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "ext4", "/mnt"), 0);

	// The directory's blocks: more than a lookup may read.
	struct vexmoor::stat s {};
	ASSERT_EQ(vexmoor::stat("/mnt/big", &s), 0);
	ASSERT_GT(static_cast<uint64_t>(s.st_size), 30 * blksz);

	test::capture_start();
	// A lookup reads the root, an index block, a leaf and the inode's
	// block (the first one also the node of the directory's extent tree
	// and more of the inode table): at most 10 blocks, where a search of
	// the entries would read half the directory's 300.
	for (size_t i : {2999, 1500, 7, 2000}) {
		size_t sectors = sectors_for_stat(d, "/mnt/big/" + names[i].name, &s);
		EXPECT_LE(sectors, 10 * blksz / 512) << names[i].name;
		EXPECT_EQ(s.st_ino, names[i].ino);
	}
	// File i holds i % 3 bytes.
	for (size_t i = 0; i < names.size(); i++) {
		const named_inode &n = names[i];
		ASSERT_EQ(vexmoor::lstat(("/mnt/big/" + n.name).c_str(), &s), 0) << n.name;
		EXPECT_EQ(s.st_ino, n.ino) << n.name;
		EXPECT_EQ(s.st_size, static_cast<long long>(i % 3)) << n.name;
	}
	// Names not there: missing, whatever their hash.
	for (const char *missing : {"n00000-", "n03000-", "x", "n00001-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})
		EXPECT_EQ(vexmoor::stat((std::string("/mnt/big/") + missing).c_str(), &s), -ENOENT) << missing;
	// A sound index is never called damaged.
	EXPECT_EQ(test::captured().find("damaged"), std::string::npos) << test::captured();
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
}

// The hashes of names (some longer than one block of each hash's input,
// some with bytes above 0x7f) by every version, with the file system's
// seed and with none, as debugfs dx_hash gives them.
TEST_P(ext4_htree, hashes_as_debugfs)
{
	std::string dir = test::ext_images::get().dir("htree", GetParam());
	ASSERT_FALSE(dir.empty());
	std::ifstream in(dir + "/hashes");
	std::string line;
	size_t checked = 0;
	std::set<unsigned> versions;
	while (std::getline(in, line)) {
		std::istringstream f(line);
		unsigned version;
		std::string seed_hex, name_hex, hash_hex;
		f >> version >> seed_hex >> name_hex >> hash_hex;
		std::string seed_bytes = from_hex(seed_hex);
		uint32_t seed[4];
		memcpy(seed, seed_bytes.data(), sizeof(seed));
		std::string name = from_hex(name_hex);
		uint32_t hash = 0;
		ASSERT_EQ(vexmoor::ext4fs_dx_hash(version, seed, name.data(), name.size(), &hash), 0);
		EXPECT_EQ(hash, static_cast<uint32_t>(std::stoul(hash_hex, nullptr, 16)))
			<< "version " << version << " seed " << seed_hex << " name " << name_hex;
		versions.insert(version);
		checked++;
	}
	EXPECT_EQ(versions.size(), 6u);
	EXPECT_GE(checked, 100u);
	uint32_t seed[4] = {}, hash;
	EXPECT_EQ(vexmoor::ext4fs_dx_hash(6, seed, "a", 1, &hash), -EINVAL);
}

INSTANTIATE_TEST_SUITE_P(images, ext4_htree, ::testing::ValuesIn(htrees),
			 [](const ::testing::TestParamInfo<const char *> &info) {
				 std::string n = info.param;
				 for (char &c : n)
					 if (!isalnum(static_cast<unsigned char>(c)))
						 c = '_';
				 return n;
			 });

// One damage of the index of half_md4-1k's /big: where it lies in the root
// block or in the first index block below it, and what is written there.
struct damage {
	const char *name;
	bool in_node;
	size_t offset;
	unsigned bytes;
	uint32_t value;
	// Whether the driver sees the damage (a shifted hash range is only a
	// wrong way to a leaf: the names are then found through the entries).
	bool reported;
};

std::ostream &operator<<(std::ostream &os, const damage &d)
{
	return os << d.name;
}

// Root: info at 24 (reserved 4 bytes, hash version, info length, levels,
// flags), then limit, count, first block, then hash and block pairs.
// Index block: limit, count and first block at 8.
constexpr damage damages[] = {
	{.name = "reserved", .in_node = false, .offset = 24, .bytes = 4, .value = 1, .reported = true},
	{.name = "hash_version", .in_node = false, .offset = 28, .bytes = 1, .value = 9, .reported = true},
	{.name = "info_length", .in_node = false, .offset = 29, .bytes = 1, .value = 12, .reported = true},
	{.name = "levels", .in_node = false, .offset = 30, .bytes = 1, .value = 3, .reported = true},
	{.name = "root_limit", .in_node = false, .offset = 32, .bytes = 2, .value = 200, .reported = true},
	{.name = "root_count_zero", .in_node = false, .offset = 34, .bytes = 2, .value = 0, .reported = true},
	{.name = "root_count_beyond", .in_node = false, .offset = 34, .bytes = 2, .value = 124, .reported = true},
	{.name = "root_block_beyond", .in_node = false, .offset = 36, .bytes = 4, .value = 0x0fffffff,
	 .reported = true},
	{.name = "root_block_root", .in_node = false, .offset = 36, .bytes = 4, .value = 0, .reported = true},
	{.name = "root_hash_high", .in_node = false, .offset = 40, .bytes = 4, .value = 0x00000010,
	 .reported = false},
	{.name = "node_limit", .in_node = true, .offset = 8, .bytes = 2, .value = 1, .reported = true},
	{.name = "node_count_beyond", .in_node = true, .offset = 10, .bytes = 2, .value = 500, .reported = true},
	{.name = "node_leaf_beyond", .in_node = true, .offset = 12, .bytes = 4, .value = 0x00ffffff,
	 .reported = true},
	{.name = "node_hashes", .in_node = true, .offset = 16, .bytes = 4, .value = 0xfffffff0, .reported = false},
};

class ext4_htree_damaged : public ext4_test, public ::testing::WithParamInterface<damage> {};

TEST_P(ext4_htree_damaged, finds_every_name_through_the_entries)
{
	const damage &dm = GetParam();
	std::string dir = test::ext_images::get().dir("htree", "half_md4-1k");
	ASSERT_FALSE(dir.empty());
	std::vector<named_inode> names = read_names(dir);
	std::map<std::string, uint64_t> layout = read_layout(dir);
	test::test_disk &d = load_whole(dir + "/image");
	const int64_t at = static_cast<int64_t>((dm.in_node ? layout["node"] : layout["root"]) * layout["block_size"] +
						dm.offset);
	std::vector<uint8_t> bytes(dm.bytes);
	for (unsigned i = 0; i < dm.bytes; i++)
		bytes[i] = static_cast<uint8_t>(dm.value >> (8 * i));
	ASSERT_NE(d.medium(at, dm.bytes), bytes) << "the damage changes nothing";
	// The names of the first leaf below the first index block: those whose
	// hash lies below the block's second entry's hash.
	std::vector<uint8_t> second = d.medium(static_cast<int64_t>(layout["node"] * layout["block_size"] + 16), 4);
	const uint32_t below = second[0] | second[1] << 8 | second[2] << 16 | static_cast<uint32_t>(second[3]) << 24;
	uint32_t seed[4];
	{
		std::ifstream in(dir + "/hashes");
		std::string version, seed_hex;
		in >> version >> seed_hex;
		memcpy(seed, from_hex(seed_hex).data(), sizeof(seed));
	}
	d.set_medium(at, bytes);
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "ext4", "/mnt"), 0);

	test::capture_start();
	// Every 7th name, the last ones, and those of the first leaf below the
	// first index block (where a damaged entry there leads elsewhere).
	size_t checked = 0, first_leaf = 0;
	for (size_t i = 0; i < names.size(); i++) {
		uint32_t hash;
		ASSERT_EQ(vexmoor::ext4fs_dx_hash(vexmoor::DX_HASH_HALF_MD4, seed, names[i].name.data(),
						  names[i].name.size(), &hash), 0);
		if (i % 7 && i < 2990 && hash >= below)
			continue;
		first_leaf += hash < below;
		struct vexmoor::stat s {};
		ASSERT_EQ(vexmoor::lstat(("/mnt/big/" + names[i].name).c_str(), &s), 0) << names[i].name;
		EXPECT_EQ(s.st_ino, names[i].ino) << names[i].name;
		checked++;
	}
	EXPECT_GT(checked, 400u);
	EXPECT_GT(first_leaf, 0u);
	struct vexmoor::stat s {};
	EXPECT_EQ(vexmoor::stat("/mnt/big/n03000-", &s), -ENOENT);
	const std::string said = test::captured();
	const bool reported = said.find("hash index of directory inode ") != std::string::npos &&
			      said.find(" damaged: searched linearly\n") != std::string::npos;
	EXPECT_EQ(reported, dm.reported) << said;
	// Said once, not for every name.
	if (dm.reported) {
		EXPECT_EQ(said.find("damaged"), said.rfind("damaged")) << said;
	}
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
}

INSTANTIATE_TEST_SUITE_P(fields, ext4_htree_damaged, ::testing::ValuesIn(damages),
			 [](const ::testing::TestParamInfo<damage> &info) { return std::string(info.param.name); });

} // namespace
