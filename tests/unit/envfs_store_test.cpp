// The environment store over the real file layer: save, load, the saveenv
// and loadenv commands and /dev/env0's registration, with /env on a RAM file
// system, the environment partition a RAM-backed device, and the host tool
// as the other side of every round trip. Each case states the console text
// it expects.
#include "filecmd_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "envfs.h"
#include "libfile.h"
#include "recursive_action.h"

TEST_COMMAND(saveenv);
TEST_COMMAND(loadenv);

namespace {

using bytes = std::vector<unsigned char>;
using test::run_cmd;

int sh(const std::string &cmd)
{
	return std::system(cmd.c_str());
}

bytes slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const std::string &path, const bytes &data)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

using tree_map = std::map<std::string, std::string>;

// "./path" -> "f:" contents or "l:" target, for every file and link below a
// directory of the host.
tree_map host_tree(const std::string &dir)
{
	tree_map t;
	for (const auto &e : std::filesystem::recursive_directory_iterator(dir)) {
		const std::string rel = "./" + e.path().lexically_relative(dir).string();
		if (e.is_symlink())
			t[rel] = "l:" + std::filesystem::read_symlink(e.path()).string();
		else if (e.is_regular_file()) {
			bytes b = slurp(e.path());
			t[rel] = "f:" + std::string(b.begin(), b.end());
		}
	}
	return t;
}

// The same for a directory of the loader's file tree.
void loader_tree(const std::string &dir, const std::string &rel, tree_map &t)
{
	vexmoor::DIR *d = vexmoor::opendir(dir.c_str());
	ASSERT_NE(d, nullptr) << dir;
	std::vector<std::string> names;
	while (vexmoor::dirent *e = vexmoor::readdir(d))
		if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
			names.push_back(e->d_name);
	EXPECT_EQ(vexmoor::closedir(d), 0);
	for (const auto &n : names) {
		const std::string path = dir + "/" + n, r = rel + "/" + n;
		struct vexmoor::stat st;
		ASSERT_EQ(vexmoor::lstat(path.c_str(), &st), 0) << path;
		if (S_ISDIR(st.st_mode)) {
			loader_tree(path, r, t);
		} else if (S_ISLNK(st.st_mode)) {
			char buf[1024] = {};
			ASSERT_GE(vexmoor::readlink(path.c_str(), buf, sizeof(buf) - 1), 0) << path;
			t[r] = "l:" + std::string(buf);
		} else {
			size_t size = 0;
			char *buf = static_cast<char *>(vexmoor::read_file(path.c_str(), &size));
			ASSERT_NE(buf, nullptr) << path;
			t[r] = "f:" + std::string(buf, size);
			vexmoor::free(buf);
		}
	}
}

tree_map tree(const std::string &dir)
{
	tree_map t;
	loader_tree(dir, ".", t);
	return t;
}

// Writes a directory of the loader's tree out to the host, for the tool.
void export_tree(const std::string &dir, const std::string &host_dir)
{
	std::filesystem::create_directories(host_dir);
	for (const auto &[rel, what] : tree(dir)) {
		const std::string path = host_dir + "/" + rel.substr(2);
		std::filesystem::create_directories(std::filesystem::path(path).parent_path());
		if (what[0] == 'l')
			std::filesystem::create_symlink(what.substr(2), path);
		else
			spit(path, bytes(what.begin() + 2, what.end()));
	}
}

bytes image_of(const std::vector<std::pair<std::string, std::string>> &files)
{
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
	for (int i = 0; i < 4; i++)
		b[off + i] = (v >> (8 * i)) & 0xff;
}

void reseal(bytes &img)
{
	put_le32(img, 8, unsigned(::crc32(0, img.data() + 28, unsigned(img.size() - 28))));
	put_le32(img, 24, unsigned(::crc32(0, img.data(), 24)));
}

// What a blank environment partition holds before the first save.
constexpr unsigned char BLANK = 0xa5;
constexpr size_t ENV_SIZE = 64 << 10;

class envfs_store : public test::filecmd_test {
protected:
	void SetUp() override
	{
		test::filecmd_test::SetUp();
		char tmpl[] = "/tmp/vexmoor-envfs-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		host_dir = tmpl;
		for (const char *d : {"/env", "/env/bin", "/env/a", "/env/a/b", "/env/empty"})
			ASSERT_EQ(vexmoor::mkdir(d, 0), 0) << d;
		write_string("/env/bin/init", "#!/bin/sh\necho hi\n");
		write_string("/env/abc", "x");
		write_string("/env/config", "");
		write_string("/env/a/b/blob", std::string("\0\1\2\3zz", 6));
		ASSERT_EQ(vexmoor::symlink("init", "/env/bin/link"), 0);
		device("env0", bytes(ENV_SIZE, BLANK));
		test::capture_start();
	}
	void TearDown() override
	{
		sh("rm -rf '" + host_dir + "'");
		test::filecmd_test::TearDown();
	}

	std::string host(const std::string &p) { return host_dir + p; }

	// /dev/NAME as a device of exactly these bytes, replacing one of that
	// name.
	test::ram_dev &device(const std::string &name, const bytes &contents)
	{
		remove_device(name);
		const std::string &kept = names.emplace_back(name);
		test::ram_dev &d = add_ram_dev(kept.c_str(), contents.size());
		std::copy(contents.begin(), contents.end(), d.bytes.begin());
		return d;
	}
	void remove_device(const std::string &name)
	{
		for (test::ram_dev &d : devs) {
			if (d.cdev.name == name && vexmoor::cdev_list.is_linked(d.cdev)) {
				ASSERT_EQ(vexmoor::devfs_remove(&d.cdev), 0);
			}
		}
	}
	bytes contents(const std::string &name)
	{
		for (test::ram_dev &d : devs)
			if (d.cdev.name == name && vexmoor::cdev_list.is_linked(d.cdev))
				return bytes(d.bytes.begin(), d.bytes.end());
		ADD_FAILURE() << "no device " << name;
		return {};
	}
	// The image at the start of a device, as long as its superblock says.
	bytes image(const std::string &name)
	{
		bytes all = contents(name);
		vexmoor::envfs_super sb;
		if (vexmoor::envfs_check_super(all.data(), all.size(), sb) != vexmoor::envfs_ok) {
			ADD_FAILURE() << "no image on " << name;
			return {};
		}
		return bytes(all.begin(), all.begin() + 28 + sb.size);
	}

	std::vector<std::string> root_names() { return list("/"); }

	std::string host_dir;
	std::list<std::string> names;
};

TEST_F(envfs_store, save_writes_every_file_and_link_and_loads_back)
{
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0) << test::captured();
	EXPECT_EQ(test::captured(), "");
	bytes all = contents("env0");
	bytes img = image("env0");
	ASSERT_FALSE(img.empty());

	vexmoor::envfs_super sb;
	ASSERT_EQ(vexmoor::envfs_check_super(img.data(), img.size(), sb), vexmoor::envfs_ok);
	EXPECT_EQ(sb.crc, ::crc32(0, img.data() + 28, unsigned(img.size() - 28)));
	vexmoor::envfs_cursor c;
	vexmoor::envfs_cursor_init(c, sb, img.data() + 28);
	vexmoor::envfs_entry e;
	vexmoor::envfs_fault fault;
	std::map<std::string, std::pair<unsigned, std::string>> stored;
	while (vexmoor::envfs_next(c, e, fault) == 1)
		stored[e.name] = {e.mode, std::string(reinterpret_cast<const char *>(e.data), e.size)};
	EXPECT_EQ(fault, vexmoor::envfs_ok);
	EXPECT_EQ(stored.size(), 5u) << "no entry for the empty directory";
	EXPECT_EQ(stored["/bin/init"].second, "#!/bin/sh\necho hi\n");
	EXPECT_EQ(stored["/bin/link"].first, 0xa1ffu);
	EXPECT_EQ(stored["/bin/link"].second, std::string("init\0", 5));
	EXPECT_EQ(stored["/a/b/blob"].second, std::string("\0\1\2\3zz", 6));
	for (size_t i = img.size(); i < all.size(); i++)
		ASSERT_EQ(all[i], BLANK) << "exactly the image, nothing after it: byte " << i;

	ASSERT_EQ(vexmoor::mkdir("/copy", 0), 0);
	ASSERT_EQ(vexmoor::envfs_load("/dev/env0", "/copy", 0), 0) << test::captured();
	EXPECT_EQ(tree("/copy"), tree("/env"));
}

TEST_F(envfs_store, host_tool_reads_saves_and_writes_loadable_images)
{
	const std::string tool = VEXMOOR_ENVTOOL;
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0);
	spit(host("/saved"), contents("env0"));
	ASSERT_EQ(sh(tool + " unpack '" + host("/saved") + "' '" + host("/unpacked") + "'"), 0);
	EXPECT_EQ(host_tree(host("/unpacked")), tree("/env"));

	export_tree("/env", host("/env"));
	ASSERT_EQ(host_tree(host("/env")), tree("/env"));
	ASSERT_EQ(sh(tool + " pack '" + host("/env") + "' '" + host("/packed") + "'"), 0);
	device("packed", slurp(host("/packed")));
	ASSERT_EQ(vexmoor::mkdir("/loaded", 0), 0);
	ASSERT_EQ(vexmoor::envfs_load("/dev/packed", "/loaded", 0), 0) << test::captured();
	EXPECT_EQ(tree("/loaded"), tree("/env"));
}

TEST_F(envfs_store, load_messages_on_damaged_images)
{
	const bytes good = image_of({{"/bin/init", "echo x\n"}});
	bytes sbflip = good;
	sbflip[20] ^= 1;
	bytes dataflip = good;
	dataflip[28 + 12 + 12 + 8] ^= 1;
	bytes inode = good;
	inode[28] ^= 1;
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
		// Partitions smaller than what their superblock promises.
		{"short superblock", bytes(good.begin(), good.begin() + 20), "read: ", -5},
		{"short data", bytes(good.begin(), good.end() - 1), "read: ", -5},
	};
	for (const auto &c : cases) {
		device("env0", c.img);
		test::capture_start();
		EXPECT_EQ(vexmoor::envfs_load("/dev/env0", "/fresh", 0), c.ret) << c.what;
		EXPECT_EQ(test::captured().substr(0, c.message.size()), c.message) << c.what;
		EXPECT_FALSE(exists("/fresh")) << c.what << ": nothing unpacked";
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
	std::copy(hostile.begin(), hostile.end(), img.begin() + 28 + 28 + 12);
	reseal(img);
	device("env0", img);
	const auto before = root_names();
	EXPECT_EQ(vexmoor::envfs_load("/dev/env0", "/env", 0), -5);
	EXPECT_EQ(test::captured(), "envfs: invalid file name on /dev/env0\n");
	EXPECT_TRUE(exists("/env/ok")) << "entries before the bad one stay";
	EXPECT_FALSE(exists("/escaped"));
	EXPECT_FALSE(exists("/env/xx"));
	EXPECT_EQ(root_names(), before);

	bytes big = image_of({{"/ok", "1234"}});
	put_le32(big, 28 + 4, 0xfffffff0);
	reseal(big);
	device("env0", big);
	test::capture_start();
	EXPECT_EQ(vexmoor::envfs_load("/dev/env0", "/env", 0), -5);
	EXPECT_EQ(test::captured(), "envfs: entry reaches past the data area on /dev/env0\n");
}

TEST_F(envfs_store, version_0_and_existing_links)
{
	// Superblock, then one entry: head, the name in 8 bytes, 3 bytes of
	// data padded to 4.
	bytes img(28 + 12 + 8 + 4, 0);
	put_le32(img, 0, 0x798fba79);
	put_le32(img, 12, unsigned(img.size() - 28));
	put_le32(img, 28, 0x67a8c78d);
	put_le32(img, 32, 3);
	put_le32(img, 36, 8);
	const std::string name = "/old", data = "abc";
	std::copy(name.begin(), name.end(), img.begin() + 40);
	std::copy(data.begin(), data.end(), img.begin() + 48);
	reseal(img);
	device("env0", img);
	EXPECT_EQ(vexmoor::envfs_load("/dev/env0", "/env", 0), 0);
	EXPECT_EQ(test::captured(), "envfs version 0.0 loaded into 1.0\n");
	EXPECT_EQ(read_string("/env/old"), "abc");

	// A link over an existing name is reported and the load goes on.
	device("env0", bytes(ENV_SIZE, BLANK));
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0);
	test::capture_start();
	EXPECT_EQ(vexmoor::envfs_load("/dev/env0", "/env", 0), 0);
	EXPECT_EQ(test::captured(), "symlink: /env/bin/link -> init :: File exists\n");
}

TEST_F(envfs_store, loadenv_keeps_or_scrubs)
{
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0);
	write_string("/env/bin/init", "changed\n");
	ASSERT_EQ(vexmoor::unlink("/env/abc"), 0);
	write_string("/env/extra", "not in the image");

	test::capture_start();
	EXPECT_EQ(run_cmd(__vexmoor_cmd_loadenv, {"loadenv", "-n"}), 0);
	std::string out = test::captured();
	EXPECT_NE(out.find("loading environment from /dev/env0\n"), std::string::npos) << out;
	EXPECT_NE(out.find("skip /env/bin/init\n"), std::string::npos) << out;
	EXPECT_NE(out.find("skip /env/config\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("skip /env/abc"), std::string::npos) << out;
	EXPECT_EQ(read_string("/env/bin/init"), "changed\n");
	EXPECT_EQ(read_string("/env/abc"), "x") << "the missing file is created";

	ASSERT_EQ(vexmoor::unlink("/env/bin/link"), 0);
	test::capture_start();
	EXPECT_EQ(run_cmd(__vexmoor_cmd_loadenv, {"loadenv", "-s", "/dev/env0", "/env"}), 0) << test::captured();
	EXPECT_FALSE(exists("/env/extra")) << "-s removes what the image lacks";
	EXPECT_FALSE(exists("/env/empty"));
	EXPECT_EQ(read_string("/env/bin/init"), "#!/bin/sh\necho hi\n");
	EXPECT_TRUE(exists("/env/bin/link"));

	EXPECT_EQ(run_cmd(__vexmoor_cmd_loadenv, {"loadenv", "-x"}), 2);
}

TEST_F(envfs_store, saveenv_command)
{
	EXPECT_EQ(run_cmd(__vexmoor_cmd_saveenv, {"saveenv"}), 0);
	EXPECT_EQ(test::captured(), "saving environment\n");
	ASSERT_EQ(vexmoor::mkdir("/copy", 0), 0);
	ASSERT_EQ(vexmoor::envfs_load("/dev/env0", "/copy", 0), 0);
	EXPECT_EQ(tree("/copy"), tree("/env"));

	// Into a file: written from offset 0 over what was there, without
	// truncating.
	write_string("/big", std::string(100000, '\xff'));
	EXPECT_EQ(run_cmd(__vexmoor_cmd_saveenv, {"saveenv", "/big", "/env/bin"}), 0);
	const std::string big = read_string("/big");
	EXPECT_EQ(big.size(), 100000u);
	EXPECT_EQ(big.back(), '\xff');
	ASSERT_EQ(vexmoor::mkdir("/bin2", 0), 0);
	ASSERT_EQ(vexmoor::envfs_load("/big", "/bin2", 0), 0);
	EXPECT_EQ(tree("/bin2"), tree("/env/bin"));

	test::capture_start();
	EXPECT_EQ(run_cmd(__vexmoor_cmd_saveenv, {"saveenv", "/nodir/env0"}), 1);
	EXPECT_EQ(test::captured(), "saving environment\ncould not open /nodir/env0: No such file or directory\n"
				    "saveenv failed\n");
}

// A tree that the walk cannot take whole is not saved at all: a save with
// parts left out would lose them from the saved environment.
TEST_F(envfs_store, save_walk_has_a_depth_bound)
{
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0);
	const bytes saved = contents("env0");

	// Twenty directories of 200 characters below /env: 4024 characters.
	const std::string name(200, 'd');
	std::string dir = "/env";
	for (int i = 0; i < 20; i++) {
		dir += "/" + name;
		ASSERT_EQ(vexmoor::mkdir(dir.c_str(), 0), 0);
	}
	ASSERT_EQ(dir.size(), 4024u);
	struct {
		const char *what;
		std::string file;
		bool saved;
	} cases[] = {
		{"a path of the longest length", dir + "/" + std::string(71, 'f'), true},
		{"a path one character longer", dir + "/" + std::string(72, 'g'), false},
	};
	for (const auto &c : cases) {
		ASSERT_EQ(c.file.size(), c.saved ? vexmoor::RECURSIVE_ACTION_PATH_MAX : vexmoor::RECURSIVE_ACTION_PATH_MAX + 1);
		write_string(c.file.c_str(), c.what);
		device("env0", saved);
		test::capture_start();
		int ret = vexmoor::envfs_save("/dev/env0", "/env");
		if (c.saved) {
			EXPECT_EQ(ret, 0) << c.what << ": " << test::captured();
			EXPECT_EQ(test::captured(), "") << c.what;
			// (Loaded below a name as short as /env's: the longest path
			// stays within the bound, and rm -r can take it away.)
			ASSERT_EQ(vexmoor::mkdir("/c", 0), 0);
			ASSERT_EQ(vexmoor::envfs_load("/dev/env0", "/c", 0), 0) << c.what;
			EXPECT_EQ(tree("/c"), tree("/env")) << c.what;
			ASSERT_EQ(vexmoor::unlink_recursive("/c", nullptr), 0);
		} else {
			EXPECT_EQ(ret, -ENAMETOOLONG) << c.what;
			EXPECT_EQ(test::captured(), "envfs: " + c.file.substr(0, sizeof(vexmoor::recursive_action_fault::path) - 1) +
							  ": File name too long: not saved\n")
				<< c.what;
			EXPECT_EQ(contents("env0"), saved) << c.what << ": the saved environment is as it was";
		}
	}

	// One level deeper than the bound, with names of one character. (The
	// walk of rm -r has the same bound: the path that is too long goes
	// first by its name.)
	ASSERT_EQ(vexmoor::unlink_recursive(("/env/" + name).c_str(), nullptr), ENAMETOOLONG);
	ASSERT_EQ(vexmoor::unlink(cases[1].file.c_str()), 0);
	ASSERT_EQ(vexmoor::unlink_recursive(("/env/" + name).c_str(), nullptr), 0);
	std::string deep = "/env";
	for (unsigned i = 0; i <= vexmoor::RECURSIVE_ACTION_MAX_DEPTH; i++) {
		deep += "/d";
		ASSERT_EQ(vexmoor::mkdir(deep.c_str(), 0), 0) << i;
	}
	write_string((deep + "/f").c_str(), "deep");
	device("env0", saved);
	test::capture_start();
	EXPECT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), -ENAMETOOLONG);
	EXPECT_NE(test::captured().find(": File name too long: not saved\n"), std::string::npos) << test::captured();
	EXPECT_EQ(contents("env0"), saved) << "nothing written";
}

TEST_F(envfs_store, mutated_images_never_write_outside_the_target)
{
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0);
	const bytes good = image("env0");
	const tree_map env = tree("/env");
	test::ram_dev &mutated = device("mutated", good);
	const char *hostile[] = {"/..", "/../", "//", "/./", "..", "/"};
	std::mt19937 rng(11);
	int loaded = 0;
	for (int round = 0; round < 300; round++) {
		bytes img = good;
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
		std::copy(img.begin(), img.end(), mutated.bytes.begin());
		ASSERT_EQ(vexmoor::unlink_recursive("/target", nullptr), 0);
		ASSERT_EQ(vexmoor::mkdir("/target", 0), 0);
		test::capture_start();
		int ret = vexmoor::envfs_load("/dev/mutated", "/target", 0);
		loaded += ret == 0;
		// Only the fixture's own directories beside the target, and the
		// environment beside it untouched.
		ASSERT_EQ(root_names(), (std::vector<std::string>{".", "..", "dev", "env", "target"}))
			<< "round " << round << ": " << test::captured();
		ASSERT_EQ(tree("/env"), env) << "round " << round << ": " << test::captured();
	}
	EXPECT_GT(loaded, 0) << "some mutations leave a loadable image";
}

// A device that fails or stops taking bytes: the save reports the failed
// call and fails, however much of the image got out; a load that cannot
// read its image, or cannot create a file, fails with the error and
// unpacks nothing more.
TEST_F(envfs_store, device_failures_fail_the_save_and_the_load)
{
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0);
	const bytes saved = contents("env0");
	const size_t image_size = image("env0").size();
	struct {
		const char *what;
		void (*spoil)(test::ram_dev &, size_t image_size);
		int ret;
		std::string message;
	} cases[] = {
		{"writes fail", [](test::ram_dev &d, size_t) { d.fail_write = true; }, -EIO,
		 "write: I/O error\n"},
		// The device says it is large enough, but its writes stop
		// short of the image's end: a short write is no save.
		{"writes stop", [](test::ram_dev &d, size_t n) { d.bytes.resize(n / 2); }, -ENOSPC,
		 "write: No space left on device\n"},
		{"writes stop after a chunk", [](test::ram_dev &d, size_t n) { d.bytes.resize(n - 1); d.chunk = 64; },
		 -ENOSPC, "write: No space left on device\n"},
	};
	for (const auto &c : cases) {
		test::ram_dev &d = device("env0", saved);
		c.spoil(d, image_size);
		test::capture_start();
		EXPECT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), c.ret) << c.what;
		EXPECT_EQ(test::captured(), c.message) << c.what;
	}

	// A partition smaller than the image: refused before anything is
	// written, so that the saved environment stays whole.
	bytes small(saved.begin(), saved.begin() + static_cast<long>(image_size) - 1);
	device("env0", small);
	test::capture_start();
	EXPECT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), -ENOSPC);
	EXPECT_EQ(test::captured(), "envfs: image of " + std::to_string(image_size) + " bytes does not fit /dev/env0 (" +
					    std::to_string(image_size - 1) + " bytes)\n");
	EXPECT_EQ(contents("env0"), small) << "nothing written";

	test::ram_dev &unreadable = device("env0", saved);
	unreadable.fail_read = true;
	test::capture_start();
	EXPECT_EQ(vexmoor::envfs_load("/dev/env0", "/fresh", 0), -EIO);
	EXPECT_EQ(test::captured(), "read: I/O error\n");
	EXPECT_FALSE(exists("/fresh"));

	// Files that cannot be created: below a file, and over a directory.
	device("env0", image_of({{"/first", "1"}}));
	test::capture_start();
	EXPECT_EQ(vexmoor::envfs_load("/dev/env0", "/env/abc", 0), -ENOTDIR);
	EXPECT_EQ(test::captured(), "Open Not a directory\n");
	EXPECT_EQ(read_string("/env/abc"), "x") << "the file stays as it was";

	device("env0", image_of({{"/first", "1"}, {"/bin", "a file over a directory"}, {"/last", "3"}}));
	ASSERT_EQ(vexmoor::mkdir("/target", 0), 0);
	ASSERT_EQ(vexmoor::mkdir("/target/bin", 0), 0);
	test::capture_start();
	EXPECT_EQ(vexmoor::envfs_load("/dev/env0", "/target", 0), -EISDIR);
	EXPECT_EQ(test::captured(), "Open Is a directory\n");
	EXPECT_EQ(read_string("/target/first"), "1") << "what came before stays";
	EXPECT_FALSE(exists("/target/last")) << "the load ends at the failure";
}

TEST_F(envfs_store, register_partition)
{
	remove_device("env0");
	EXPECT_EQ(vexmoor::envfs_register_partition(nullptr, 1), -22);
	EXPECT_EQ(vexmoor::envfs_register_partition("disk0", 1), -19);
	EXPECT_EQ(test::captured(), "No disk0 present\n");
	device("disk0", bytes(8 << 20, 0));
	test::capture_start();
	EXPECT_EQ(vexmoor::envfs_register_partition("disk0", 1), -19);
	EXPECT_EQ(test::captured(), "No disk0.1 partition available\nPlease create the partition disk0.1 to store the env\n");
	test::ram_dev &part = device("disk0.1", bytes(4 << 20, 0));
	EXPECT_EQ(vexmoor::envfs_register_partition("disk0", 1), 0);
	vexmoor::cdev *env0 = vexmoor::cdev_by_name("env0");
	ASSERT_NE(env0, nullptr);
	EXPECT_EQ(env0->offset, 0);
	EXPECT_EQ(env0->size, 4 << 20);
	EXPECT_TRUE(env0->flags & vexmoor::CDEV_FIXED);
	EXPECT_EQ(env0->priv, &part) << "over the whole of disk0.1";

	// The store uses it as it would the card's partition.
	ASSERT_EQ(vexmoor::envfs_save("/dev/env0", "/env"), 0);
	ASSERT_EQ(vexmoor::mkdir("/copy", 0), 0);
	ASSERT_EQ(vexmoor::envfs_load("/dev/env0", "/copy", 0), 0);
	EXPECT_EQ(tree("/copy"), tree("/env"));
	EXPECT_EQ(part.bytes[0], 0x79) << "the image is on disk0.1";
	// A fixed partition stays for the whole run on the board; the test
	// takes it away itself.
	EXPECT_EQ(vexmoor::devfs_del_partition("env0"), -EPERM);
	ASSERT_EQ(vexmoor::devfs_remove(env0), 0);
	vexmoor::free(const_cast<char *>(env0->name));
	vexmoor::free(env0);
}

} // namespace
