// ext2, ext3 and ext4 images made by mke2fs -d from a random tree, with
// 1, 2 and 4 KiB blocks, 128- and 256-byte inodes, several block groups,
// indexed directories, sparse files, direct to triple indirect blocks, extent
// trees of depth 0 to 2 and unwritten extents, on a whole disk or in a
// partition: every directory is listed and every file, link and directory is
// compared with the tree's manifest (sizes, zlib crc32, link texts).

#include "ext4_fixture.h"

#include <set>

namespace {

struct variant {
	const char *name;
	// The file system lies in the disk's first partition.
	bool partition;
	// mount is given the type, or finds it by the contents.
	bool typed;
};

std::ostream &operator<<(std::ostream &os, const variant &v)
{
	return os << v.name << (v.typed ? "-typed" : "-detected");
}

constexpr variant variants[] = {
	{.name = "ext2-1k", .partition = false, .typed = true},
	{.name = "ext2-4k-part", .partition = true, .typed = false},
	{.name = "ext3-1k-part", .partition = true, .typed = true},
	{.name = "ext3-2k", .partition = false, .typed = false},
	{.name = "ext4-1k", .partition = false, .typed = false},
	{.name = "ext4-2k-part", .partition = true, .typed = true},
	{.name = "ext4-4k", .partition = false, .typed = true},
	{.name = "ext4-4k", .partition = false, .typed = false},
};

class ext4_tree : public test::ext4_test, public ::testing::WithParamInterface<variant> {
protected:
	static void SetUpTestSuite()
	{
		std::vector<std::string> names;
		for (const variant &v : variants)
			names.push_back(v.name);
		test::ext_images::get().prepare("variant", names);
	}

	// Lists dir (relative to /mnt) and everything below it into seen,
	// checking each entry's kind, size and contents against the manifest.
	void walk(const std::string &rel, std::set<std::string> &seen)
	{
		std::string abs = rel.empty() ? "/mnt" : "/mnt/" + rel;
		std::vector<std::string> names = list(abs.c_str());
		ASSERT_GE(names.size(), 2u) << abs;
		// A directory starts with its own entry and its parent's.
		EXPECT_EQ(names[0], ".") << abs;
		EXPECT_EQ(names[1], "..") << abs;
		for (size_t i = 2; i < names.size(); i++) {
			const std::string &n = names[i];
			std::string path = rel.empty() ? n : rel + "/" + n;
			EXPECT_TRUE(seen.insert(path).second) << "listed twice: " << path;
			auto it = manifest.find(path);
			if (rel.empty() && n == "lost+found")
				continue;
			if (it == manifest.end()) {
				ADD_FAILURE() << "not in the tree: " << path;
				continue;
			}
			check_entry("/mnt/" + path, it->second);
			if (it->second.kind == 'd')
				walk(path, seen);
		}
	}

	void check_entry(const std::string &path, const test::manifest_entry &want)
	{
		struct vexmoor::stat s {};
		ASSERT_EQ(vexmoor::lstat(path.c_str(), &s), 0) << path;
		switch (want.kind) {
		case 'd':
			EXPECT_TRUE(S_ISDIR(s.st_mode)) << path;
			break;
		case 'l': {
			EXPECT_TRUE(S_ISLNK(s.st_mode)) << path;
			EXPECT_EQ(static_cast<uint64_t>(s.st_size), want.size) << path;
			char buf[4096] = {};
			ASSERT_EQ(vexmoor::readlink(path.c_str(), buf, sizeof(buf) - 1), 0) << path;
			EXPECT_EQ(std::string(buf), want.hash_or_target) << path;
			break;
		}
		case 'f': {
			EXPECT_TRUE(S_ISREG(s.st_mode)) << path;
			EXPECT_EQ(static_cast<uint64_t>(s.st_size), want.size) << path;
			std::string body;
			ASSERT_EQ(test::read_all(path, &body), 0) << path;
			EXPECT_EQ(body.size(), want.size) << path;
			EXPECT_EQ(crc_hex(body), want.hash_or_target) << path;
			files++;
			break;
		}
		default:
			ADD_FAILURE() << "kind " << want.kind;
		}
	}

	std::map<std::string, test::manifest_entry> manifest;
	size_t files = 0;
};

TEST_P(ext4_tree, reads_every_entry_as_the_manifest_says)
{
	const variant &v = GetParam();
	std::string dir = test::ext_images::get().dir("variant", v.name);
	ASSERT_FALSE(dir.empty());
	// The fixture itself is sound.
	test::host("e2fsck -fn " + dir + "/fs.img >/dev/null 2>&1");
	manifest = test::read_manifest(dir + "/manifest");
	ASSERT_GT(manifest.size(), 400u);

	load_whole(dir + "/image", v.partition);
	const char *dev = v.partition ? "/dev/disk0.0" : "/dev/disk0";
	test::capture_start();
	ASSERT_EQ(vexmoor::mount(dev, v.typed ? "ext4" : nullptr, "/mnt"), 0) << test::captured();
	EXPECT_NE(test::captured().find("EXT2 rev 1, inode_size "), std::string::npos)
		<< test::captured();

	std::set<std::string> seen;
	walk("", seen);
	for (const auto &[path, entry] : manifest)
		EXPECT_TRUE(seen.count(path)) << "not listed: " << path;
	EXPECT_TRUE(seen.count("lost+found"));
	EXPECT_GT(files, 100u);
}

// The files that reach the deep parts of the block maps and extent trees
// read the same from any position and in pieces of any size.
TEST_P(ext4_tree, reads_from_any_position)
{
	const variant &v = GetParam();
	std::string dir = test::ext_images::get().dir("variant", v.name);
	ASSERT_FALSE(dir.empty());
	manifest = test::read_manifest(dir + "/manifest");
	load_whole(dir + "/image", v.partition);
	ASSERT_EQ(vexmoor::mount(v.partition ? "/dev/disk0.0" : "/dev/disk0", "ext4", "/mnt"), 0);

	for (const char *name : {"frag/depth2", "frag/indirect", "holes/middle", "prealloc"}) {
		if (!manifest.count(name))
			continue;
		std::string path = std::string("/mnt/") + name;
		std::string whole;
		ASSERT_EQ(test::read_all(path, &whole, 1 << 20), 0) << path;
		ASSERT_EQ(crc_hex(whole), manifest[name].hash_or_target) << path;

		int fd = vexmoor::open(path.c_str(), O_RDONLY);
		ASSERT_GE(fd, 0) << path;
		uint64_t seed = whole.size();
		for (int i = 0; i < 40; i++) {
			seed = seed * 6364136223846793005ull + 1442695040888963407ull;
			size_t pos = static_cast<size_t>((seed >> 20) % whole.size());
			size_t len = static_cast<size_t>((seed >> 8) % 9000) + 1;
			ASSERT_EQ(vexmoor::lseek(fd, static_cast<vexmoor::loff_t>(pos), SEEK_SET),
				  static_cast<vexmoor::loff_t>(pos));
			std::string buf(len, '\xaa');
			ssize_t n = vexmoor::read(fd, buf.data(), len);
			size_t want = std::min(len, whole.size() - pos);
			ASSERT_EQ(n, static_cast<ssize_t>(want)) << path << " at " << pos;
			EXPECT_EQ(buf.substr(0, want), whole.substr(pos, want)) << path << " at " << pos;
		}
		EXPECT_EQ(vexmoor::close(fd), 0);
	}
}

INSTANTIATE_TEST_SUITE_P(images, ext4_tree, ::testing::ValuesIn(variants),
			 [](const ::testing::TestParamInfo<variant> &info) {
				 std::string n = std::string(info.param.name) +
						 (info.param.typed ? "_typed" : "_detected");
				 for (char &c : n)
					 if (c == '-')
						 c = '_';
				 return n;
			 });

} // namespace
