// The environment store over the file calls: save, load, the saveenv and
// loadenv commands and /dev/env0's registration, run against a test double
// of the file layer (the host's file system below a test directory), with
// the host tool as the other side of every round trip. Each case states the
// console text it expects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <map>
#include <set>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "../unit/console_capture.h"
#include "command.h"
#include "envfs.h"
#include "fakefs.h"
#include "getopt.h"

extern "C" vexmoor::command __vexmoor_cmd_saveenv;
extern "C" vexmoor::command __vexmoor_cmd_loadenv;

namespace {

using bytes = std::vector<unsigned char>;

// Gives the raw wait status of the shell, where 0 means success. Most set-up calls ignore it, so a
// failed one shows up only in a later expectation.
int sh(const std::string &cmd)
{
	return std::system(cmd.c_str());
}

// A file that cannot be opened gives an empty result, the same as an empty file.
bytes slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const std::string &path, const std::string &data)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << data;
}

void spit(const std::string &path, const bytes &data)
{
	spit(path, std::string(data.begin(), data.end()));
}

// path -> "f:" contents or "l:" target, for every file and link below dir.
std::map<std::string, std::string> tree(const std::string &dir)
{
	std::map<std::string, std::string> t;
	std::string list = dir + "/.list";
	// The shell creates .list before find starts, so it has to be excluded by name. Empty
	// directories are not listed, so two trees that differ only in those compare equal.
	sh("cd '" + dir + "' && find . \\( -type f -o -type l \\) ! -name .list > .list");
	std::ifstream in(list);
	std::string p;
	while (std::getline(in, p)) {
		std::string full = dir + "/" + p;
		struct ::stat st;
		::lstat(full.c_str(), &st);
		if (S_ISLNK(st.st_mode)) {
			char buf[1024] = {};
			ssize_t n = ::readlink(full.c_str(), buf, sizeof(buf) - 1);
			// readlink() adds no terminator, so the length comes from its result; a failure gives
			// an empty target.
			t[p] = "l:" + std::string(buf, n > 0 ? n : 0);
		} else {
			bytes b = slurp(full);
			t[p] = "f:" + std::string(b.begin(), b.end());
		}
	}
	::unlink(list.c_str());
	return t;
}

// The arguments are taken by value, so the command gets writable strings of its own. The closing
// null pointer is not counted in argc.
int run(vexmoor::command &cmd, std::vector<std::string> args)
{
	std::vector<char *> argv;
	for (auto &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	// As the dispatch does: the option parser starts afresh for a command.
	vexmoor::getopt_context gc;
	vexmoor::getopt_context_store(&gc);
	int ret = cmd.cmd(static_cast<int>(args.size()), argv.data());
	vexmoor::getopt_context_restore(&gc);
	return ret;
}

bytes image_of(const std::vector<std::pair<std::string, std::string>> &files)
{
	// 64 KiB of room for the small images built here. envfs_finish() gives the length in use, and
	// the buffer is cut to that.
	bytes buf(1 << 16);
	vexmoor::envfs_builder b;
	vexmoor::envfs_begin(b, buf.data(), buf.size());
	for (const auto &f : files)
		EXPECT_EQ(vexmoor::envfs_add_file(b, f.first.c_str(), f.second.data(), f.second.size()), 0);
	buf.resize(vexmoor::envfs_finish(b));
	return buf;
}

void put_le32(bytes &b, size_t off, unsigned v)
{
	// Lowest byte first: 0xfffffff0 is stored as f0 ff ff ff.
	for (int i = 0; i < 4; i++)
		b[off + i] = (v >> (8 * i)) & 0xff;
}

void reseal(bytes &img)
{
	// The order matters: the data checksum at offset 8 lies within the 24 bytes covered by the
	// superblock's checksum at offset 24. Resealing a damaged image gets it past both checks, so
	// the load reaches the checks on the entries.
	put_le32(img, 8, unsigned(::crc32(0, img.data() + 28, unsigned(img.size() - 28))));
	put_le32(img, 24, unsigned(::crc32(0, img.data(), 24)));
}

// Gives each test a fresh directory that stands for the loader's root, with a small /env in it.
// The files hold 0, 1, 6 and 18 bytes, so contents with and without padding occur, next to a link
// and an empty directory.
class envfs_store : public ::testing::Test {
protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/vexmoor-envfs-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		root = tmpl;
		fakefs::set_root(root);
		fakefs::clear_cdevs();
		sh("mkdir -p '" + root + "/env/bin' '" + root + "/env/a/b' '" + root + "/env/empty' '" + root + "/dev'");
		spit(root + "/env/bin/init", std::string("#!/bin/sh\necho hi\n"));
		spit(root + "/env/abc", std::string("x"));
		spit(root + "/env/config", std::string(""));
		// The length is given because the contents start with a NUL, at which a plain C string
		// would end.
		spit(root + "/env/a/b/blob", std::string("\0\1\2\3zz", 6));
		::symlink("init", (root + "/env/bin/link").c_str());
		test::capture_start();
	}
	void TearDown() override { sh("rm -rf '" + root + "'"); }

	std::string host(const std::string &p) { return root + p; }

	void put_image(const bytes &img, const std::string &name = "/dev/env0") { spit(host(name), img); }

	std::string root;
};

TEST_F(envfs_store, save_writes_every_file_and_link_and_loads_back)
{
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0) << test::captured();
	EXPECT_EQ(test::captured(), "");
	bytes img = slurp(host("/dev/env0"));

	vexmoor::envfs_super sb;
	ASSERT_EQ(vexmoor::envfs_check_super(img.data(), img.size(), sb), vexmoor::envfs_ok);
	EXPECT_EQ(sb.crc, ::crc32(0, img.data() + 28, unsigned(img.size() - 28)));
	vexmoor::envfs_cursor c;
	vexmoor::envfs_cursor_init(c, sb, img.data() + 28);
	vexmoor::envfs_entry e;
	vexmoor::envfs_fault fault;
	std::map<std::string, std::pair<unsigned, std::string>> stored;
	// The loop also ends on a damaged entry, so the fault is checked afterwards to tell that from
	// the regular end.
	while (vexmoor::envfs_next(c, e, fault) == 1)
		stored[e.name] = {e.mode, std::string(reinterpret_cast<const char *>(e.data), e.size)};
	EXPECT_EQ(fault, vexmoor::envfs_ok);
	EXPECT_EQ(stored.size(), 5u) << "no entry for the empty directory";
	EXPECT_EQ(stored["/bin/init"].second, "#!/bin/sh\necho hi\n");
	// 0xa000 marks a link and 0x1ff is octal 0777, the permissions.
	EXPECT_EQ(stored["/bin/link"].first, 0xa1ffu);
	// The target is stored with its terminator, so the size is 5 for "init".
	EXPECT_EQ(stored["/bin/link"].second, std::string("init\0", 5));
	EXPECT_EQ(sb.size + 28, img.size()) << "exactly the image, nothing after it";

	sh("mkdir '" + host("/copy") + "'");
	ASSERT_EQ(vexmoor::envfs_load("/dev/env0", "/copy", 0), 0) << test::captured();
	EXPECT_EQ(tree(host("/copy")), tree(host("/env")));
}

TEST_F(envfs_store, host_tool_reads_saves_and_writes_loadable_images)
{
	// The round trip is run both ways: the tool unpacks what the loader saved, then the loader
	// loads what the tool packed.
	const std::string tool = VEXMOOR_ENVTOOL;
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0);
	ASSERT_EQ(sh(tool + " unpack '" + host("/dev/env0") + "' '" + host("/unpacked") + "'"), 0);
	EXPECT_EQ(tree(host("/unpacked")), tree(host("/env")));

	ASSERT_EQ(sh(tool + " pack '" + host("/env") + "' '" + host("/dev/packed") + "'"), 0);
	sh("mkdir '" + host("/loaded") + "'");
	ASSERT_EQ(vexmoor::envfs_load("/dev/packed", "/loaded", 0), 0) << test::captured();
	EXPECT_EQ(tree(host("/loaded")), tree(host("/env")));
}

TEST_F(envfs_store, load_messages_on_damaged_images)
{
	const bytes good = image_of({{"/bin/init", "echo x\n"}});
	bytes sbflip = good;
	// Byte 20 is under the superblock's own checksum. This image is not resealed, so that check
	// must catch it.
	sbflip[20] ^= 1;
	bytes dataflip = good;
	// The superblock takes 28 bytes, the entry's header 12, the name "/bin/init" with its NUL 12
	// after padding, and the inode end 8. This is byte 60, the first of the contents.
	dataflip[28 + 12 + 12 + 8] ^= 1;
	bytes inode = good;
	inode[28] ^= 1;
	// Without this the data checksum would fail first and the wrong magic would never be reported.
	reseal(inode);
	bytes inode_end = good;
	inode_end[28 + 12 + 12] ^= 1;
	reseal(inode_end);
	struct {
		const char *what;
		bytes img;
		std::string message;
		int ret;
	} cases[] = {
		{"zeros", bytes(4096, 0), "envfs: wrong magic on /dev/env0\n", -5},
		{"erased", bytes(4096, 0xff), "envfs: wrong magic on /dev/env0\n", -5},
		{"superblock", sbflip, "wrong crc on env superblock\n", -5},
		{"data", dataflip, "wrong crc on env\n", -5},
		{"inode", inode, "envfs: wrong magic on /dev/env0\n", -5},
		{"inode end", inode_end, "envfs: wrong inode_end_magic on /dev/env0\n", -5},
		{"short superblock", bytes(good.begin(), good.begin() + 20), "read: ", -5},
		{"short data", bytes(good.begin(), good.end() - 1), "read: ", -5},
	};
	for (const auto &c : cases) {
		put_image(c.img);
		test::capture_start();
		EXPECT_EQ(vexmoor::envfs_load("/dev/env0", "/fresh", 0), c.ret) << c.what;
		// Compared as a prefix, because the two short images are listed only with the start of
		// their message.
		EXPECT_EQ(test::captured().substr(0, c.message.size()), c.message) << c.what;
		EXPECT_FALSE(::access(host("/fresh").c_str(), F_OK) == 0) << c.what << ": nothing unpacked";
	}

	test::capture_start();
	EXPECT_EQ(vexmoor::envfs_load("/dev/none", "/fresh", 0), -ENOENT) << "the open's own error, not -1";
	EXPECT_EQ(test::captured(), "Open /dev/none No such file or directory\n");
}

TEST_F(envfs_store, hostile_names_and_lengths_stay_inside)
{
	// The builder refuses the name: write it over a harmless one of the same
	// length, after the first entry's 28 bytes.
	bytes img = image_of({{"/ok", "1"}, {"/xx/aa/bb/cc/escaped", "evil"}});
	std::string hostile = "/xx/../../../escaped";
	// 28 bytes of superblock, 28 for the first entry (12 header, 4 name, 8 inode end, 4 padded
	// contents), then 12 for the second header. Both names have 20 characters, so no length field
	// changes.
	std::copy(hostile.begin(), hostile.end(), img.begin() + 28 + 28 + 12);
	reseal(img);
	put_image(img);
	EXPECT_EQ(vexmoor::envfs_load("/dev/env0", "/env", 0), -5);
	EXPECT_EQ(test::captured(), "envfs: invalid file name on /dev/env0\n");
	EXPECT_EQ(::access(host("/env/ok").c_str(), F_OK), 0) << "entries before the bad one stay";
	EXPECT_NE(::access(host("/escaped").c_str(), F_OK), 0);
	// From /env/xx the three steps up lead to /env, to the test root and to the directory above
	// it, so that is where the file would land.
	EXPECT_NE(::access((root + "/../escaped").c_str(), F_OK), 0);

	bytes big = image_of({{"/ok", "1234"}});
	// Offset 4 of an entry is its size. A value this close to 2^32 would wrap to a small one if
	// lengths were added in 32 bits, and a bounds check on the sum would pass.
	put_le32(big, 28 + 4, 0xfffffff0);
	reseal(big);
	put_image(big);
	test::capture_start();
	EXPECT_EQ(vexmoor::envfs_load("/dev/env0", "/env", 0), -5);
	EXPECT_EQ(test::captured(), "envfs: entry reaches past the data area on /dev/env0\n");
}

TEST_F(envfs_store, version_0_and_existing_links)
{
	// An entry in the old layout, with no inode end between name and contents: 12 bytes of header,
	// the name padded to 8 and 3 bytes of contents padded to 4, so 24 in all.
	bytes e(12, 0);
	put_le32(e, 0, 0x67a8c78d);
	put_le32(e, 4, 3);
	put_le32(e, 8, 8);
	const char name[8] = "/old";
	e.insert(e.end(), name, name + 8);
	e.insert(e.end(), {'a', 'b', 'c', 0});
	// The fields left at zero include the version, which is what the message below reports as 0.0.
	bytes img(28, 0);
	put_le32(img, 0, 0x798fba79);
	img.insert(img.end(), e.begin(), e.end());
	// The size of the data area without the superblock, 52 - 28 = 24.
	put_le32(img, 12, unsigned(img.size() - 28));
	reseal(img);
	put_image(img);
	EXPECT_EQ(vexmoor::envfs_load("/dev/env0", "/env", 0), 0);
	EXPECT_EQ(test::captured(), "envfs version 0.0 loaded into 1.0\n");
	EXPECT_EQ(slurp(host("/env/old")), bytes({'a', 'b', 'c'}));

	// A link over an existing name is reported and the load goes on.
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0);
	test::capture_start();
	EXPECT_EQ(vexmoor::envfs_load("/dev/env0", "/env", 0), 0);
	EXPECT_EQ(test::captured(), "symlink: /env/bin/link -> init :: File exists\n");
}

TEST_F(envfs_store, loadenv_keeps_or_scrubs)
{
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0);
	spit(host("/env/bin/init"), std::string("changed\n"));
	::unlink(host("/env/abc").c_str());
	spit(host("/env/extra"), std::string("not in the image"));

	test::capture_start();
	// With -n, files that exist are kept and named as skipped. Only /env/abc, deleted above, is
	// written from the image.
	EXPECT_EQ(run(__vexmoor_cmd_loadenv, {"loadenv", "-n"}), 0);
	std::string out = test::captured();
	EXPECT_NE(out.find("loading environment from /dev/env0\n"), std::string::npos) << out;
	EXPECT_NE(out.find("skip /env/bin/init\n"), std::string::npos) << out;
	EXPECT_NE(out.find("skip /env/config\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("skip /env/abc"), std::string::npos) << out;
	EXPECT_EQ(slurp(host("/env/bin/init")), bytes({'c', 'h', 'a', 'n', 'g', 'e', 'd', '\n'}));
	EXPECT_EQ(slurp(host("/env/abc")), bytes({'x'})) << "the missing file is created";

	::unlink(host("/env/bin/link").c_str());
	test::capture_start();
	EXPECT_EQ(run(__vexmoor_cmd_loadenv, {"loadenv", "-s", "/dev/env0", "/env"}), 0) << test::captured();
	EXPECT_NE(::access(host("/env/extra").c_str(), F_OK), 0) << "-s removes what the image lacks";
	// The image has no entry for an empty directory, so scrubbing removes it and the load does not
	// bring it back.
	EXPECT_NE(::access(host("/env/empty").c_str(), F_OK), 0);
	const std::string init = "#!/bin/sh\necho hi\n";
	EXPECT_EQ(slurp(host("/env/bin/init")), bytes(init.begin(), init.end()));

	// An unknown option gives 2, distinct from the 1 of a save that failed.
	EXPECT_EQ(run(__vexmoor_cmd_loadenv, {"loadenv", "-x"}), 2);
}

TEST_F(envfs_store, saveenv_command)
{
	// Without arguments the command saves /env to /dev/env0, as the load below confirms.
	EXPECT_EQ(run(__vexmoor_cmd_saveenv, {"saveenv"}), 0);
	EXPECT_EQ(test::captured(), "saving environment\n");
	sh("mkdir '" + host("/copy") + "'");
	ASSERT_EQ(vexmoor::envfs_load("/dev/env0", "/copy", 0), 0);
	EXPECT_EQ(tree(host("/copy")), tree(host("/env")));

	// Written from offset 0 over what was there, without truncating.
	spit(host("/dev/big"), std::string(100000, '\xff'));
	EXPECT_EQ(run(__vexmoor_cmd_saveenv, {"saveenv", "/dev/big", "/env/bin"}), 0);
	EXPECT_EQ(slurp(host("/dev/big")).size(), 100000u);
	sh("mkdir '" + host("/bin2") + "'");
	// The old 0xff bytes still follow the image; the load must go by the size in the superblock
	// and ignore them.
	ASSERT_EQ(vexmoor::envfs_load("/dev/big", "/bin2", 0), 0);
	EXPECT_EQ(tree(host("/bin2")), tree(host("/env/bin")));

	test::capture_start();
	EXPECT_EQ(run(__vexmoor_cmd_saveenv, {"saveenv", "/nodir/env0"}), 1);
	EXPECT_EQ(test::captured(), "saving environment\ncould not open /nodir/env0: No such file or directory\n"
				    "saveenv failed\n");
}

TEST_F(envfs_store, save_walk_has_a_depth_bound)
{
	std::string deep = "/env/d";
	// 41 nested directories with one file at the bottom. The save leaves out what lies too deep,
	// says so and still returns 0.
	for (int i = 0; i < 40; i++)
		deep += "/d";
	sh("mkdir -p '" + host(deep) + "'");
	spit(host(deep + "/f"), std::string("deep"));
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0);
	EXPECT_NE(test::captured().find("directories deep: not entered\n"), std::string::npos) << test::captured();
	sh("mkdir '" + host("/copy") + "'");
	ASSERT_EQ(vexmoor::envfs_load("/dev/env0", "/copy", 0), 0);
	auto copy = tree(host("/copy"));
	EXPECT_EQ(copy.count("./bin/init"), 1u);
	// The fixture has no name that starts with f, so a match could only be the file at the bottom.
	for (const auto &f : copy)
		EXPECT_EQ(f.first.find("/f"), std::string::npos) << f.first;
}

TEST_F(envfs_store, mutated_images_never_write_outside_the_target)
{
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0);
	const bytes good = slurp(host("/dev/env0"));
	const char *hostile[] = {"/..", "/../", "//", "/./", "..", "/"};
	// The fixed seed gives the same mutations in every run, so a failing round can be repeated.
	std::mt19937 rng(11);
	int loaded = 0;
	for (int round = 0; round < 300; round++) {
		bytes img = good;
		// One to three changes per round, all behind the superblock: either a random byte or a
		// piece of a path that tries to climb. The piece is cut at the image's end and written
		// without its NUL, so the bytes after it stay part of the name.
		for (int k = 1 + rng() % 3; k > 0; k--) {
			size_t at = 28 + rng() % (img.size() - 28);
			if (rng() % 2) {
				img[at] = static_cast<unsigned char>(rng());
			} else {
				const char *h = hostile[rng() % std::size(hostile)];
				for (size_t i = 0; h[i] && at + i < img.size(); i++)
					img[at + i] = h[i];
			}
		}
		reseal(img);
		put_image(img, "/dev/mutated");
		// An empty target for each round, so that files from an earlier one cannot hide or cause a
		// failure.
		std::filesystem::remove_all(host("/target"));
		std::filesystem::create_directory(host("/target"));
		test::capture_start();
		int ret = vexmoor::envfs_load("/dev/mutated", "/target", 0);
		loaded += ret == 0;
		// Only the fixture's own directories beside the target, and nothing
		// beside the fixture's directory.
		std::set<std::string> names;
		for (const auto &entry : std::filesystem::directory_iterator(root))
			names.insert(entry.path().filename());
		ASSERT_EQ(names, (std::set<std::string>{"dev", "env", "target"})) << "round " << round << ": "
										 << test::captured();
		ASSERT_EQ(std::filesystem::exists(root + "/../escaped"), false);
	}
	// If every image were refused, the checks above would hold without anything having been
	// unpacked.
	EXPECT_GT(loaded, 0) << "some mutations leave a loadable image";
}

TEST_F(envfs_store, register_partition)
{
	EXPECT_EQ(vexmoor::envfs_register_partition(nullptr, 1), -22);
	// The disk is looked up first and its partition second, each with a message of its own.
	// SetUp() cleared the registry, so neither exists yet.
	EXPECT_EQ(vexmoor::envfs_register_partition("disk0", 1), -19);
	EXPECT_EQ(test::captured(), "No disk0 present\n");
	fakefs::add_cdev("disk0", 1 << 30);
	test::capture_start();
	EXPECT_EQ(vexmoor::envfs_register_partition("disk0", 1), -19);
	EXPECT_EQ(test::captured(), "No disk0.1 partition available\nPlease create the partition disk0.1 to store the env\n");
	fakefs::add_cdev("disk0.1", 4 << 20);
	EXPECT_EQ(vexmoor::envfs_register_partition("disk0", 1), 0);
	// Just one, so the failed calls above have added nothing. The new partition spans all 4194304
	// bytes of disk0.1.
	ASSERT_EQ(fakefs::partitions().size(), 1u);
	const auto &p = fakefs::partitions()[0];
	EXPECT_EQ(p.devname, "disk0.1");
	EXPECT_EQ(p.name, "env0");
	EXPECT_EQ(p.offset, 0);
	EXPECT_EQ(p.size, 4 << 20);
	EXPECT_EQ(p.flags, 1);
}

} // namespace
