// Large directories: ls -l of an ext4 directory of 3,000 entries and of a
// FAT directory of 1,000 long names lists every entry with its size, and
// its lookups do not search the directory again for each name (the work
// counted by the drivers grows with the entries, not with their square);
// names looked up out of listing order are still found. The images are made
// by tests/fixtures/make_large_dirs.py (mke2fs -d; mkfs.vfat and mcopy).

#include <functional>
#include <sstream>

#include "cmd_runner.h"
#include "console_capture.h"
#include "ext4_fixture.h"
#include "fat_fixture.h"
#include "fs/fat/ff.h"
#include "fs/fs-private.h"
#include "glob.h"

TEST_COMMAND(ls);

namespace {

constexpr unsigned EXT_FILES = 3000;
constexpr unsigned FAT_FILES = 1000;

// The images, made once for the test run and removed when it ends.
struct large_images {
	std::string dir;
	large_images()
	{
		char tmpl[] = "/tmp/vexmoor-large-XXXXXX";
		dir = mkdtemp(tmpl) ? tmpl : "/tmp/vexmoor-large";
		std::string cmd = "python3 " VEXMOOR_SOURCE_DIR "/tests/fixtures/make_large_dirs.py --out " + dir +
				  " --ext " + std::to_string(EXT_FILES) + " --fat " + std::to_string(FAT_FILES) +
				  " >" + dir + "/log 2>&1";
		EXPECT_EQ(std::system(cmd.c_str()), 0) << test::host_output("cat " + dir + "/log");
	}
	~large_images() { (void)std::system(("rm -rf " + dir).c_str()); }
};

const std::string &images()
{
	static const large_images made;
	return made.dir;
}

std::vector<std::string> names(const std::string &file)
{
	std::vector<std::string> v;
	std::ifstream in(file);
	for (std::string line; std::getline(in, line);)
		v.push_back(line);
	return v;
}

// The long lines of ls -l: name -> size.
std::map<std::string, unsigned long long> long_listing(const std::string &out)
{
	std::map<std::string, unsigned long long> m;
	std::istringstream in(out);
	for (std::string line; std::getline(in, line);) {
		char mode[16];
		unsigned long long size;
		int at = 0;
		if (sscanf(line.c_str(), "%15s %llu %n", mode, &size, &at) == 2 && at)
			m[line.substr(static_cast<size_t>(at))] = size;
	}
	return m;
}

// What one large directory holds and how its driver counts lookup work.
struct large_dir {
	std::string dir;	// the mounted directory
	std::string names;	// the names file of make_large_dirs.py
	unsigned files;
	unsigned size_mod;	// file i holds i % size_mod bytes
	unsigned dots;		// "." and ".." listed
	std::function<unsigned long()> work;
};

// ls -l lists every entry with its size at a cost in lookup work that grows
// with the entries (a search from the start for each name would cost their
// square); names out of the listing's order are found by searching.
void check_large_dir(const large_dir &l)
{
	const unsigned long before = l.work();
	test::capture_start();
	int status = test::run_cmd(__vexmoor_cmd_ls, {"ls", "-l", l.dir});
	std::string out = test::captured();
	const unsigned long work = l.work() - before;
	EXPECT_EQ(status, 0);
	auto listed = long_listing(out);
	const std::vector<std::string> want = names(l.names);
	ASSERT_EQ(want.size(), l.files);
	EXPECT_EQ(listed.size(), l.files + l.dots);
	for (size_t i = 0; i < want.size(); i++)
		ASSERT_EQ(listed[want[i]], i % l.size_mod) << want[i];
	EXPECT_LT(work, 20ul * l.files);

	for (size_t i : {size_t{0}, want.size() / 2, want.size() - 1, size_t{3}}) {
		struct vexmoor::stat s;
		ASSERT_EQ(vexmoor::stat((l.dir + "/" + want[i]).c_str(), &s), 0) << want[i];
		EXPECT_EQ(s.st_size, static_cast<loff_t>(i % l.size_mod));
	}
	struct vexmoor::stat s;
	EXPECT_EQ(vexmoor::stat((l.dir + "/not there").c_str(), &s), -ENOENT);
}

template <typename T>
T *mount_priv(const char *path)
{
	const char *rel;
	vexmoor::fs_device_d *fsdev = vexmoor::fs_mount_of(path, &rel);
	EXPECT_NE(fsdev, nullptr);
	return fsdev ? static_cast<T *>(fsdev->dev.priv) : nullptr;
}

using ext_large = test::ext4_test;

TEST_F(ext_large, ls_l_is_linear_in_the_entries)
{
	load_whole(images() + "/ext.img");
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "ext4", "/mnt"), 0);
	auto *fs = mount_priv<vexmoor::ext_filesystem>("/mnt/big");
	ASSERT_NE(fs, nullptr);
	// The blocks a lookup asks for: a search asks once per entry passed.
	check_large_dir({"/mnt/big", images() + "/ext.names", EXT_FILES, 7, 2,
			 [fs] { return fs->data->meta.hits + fs->data->meta.misses; }});
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
}

using fat_large = test::fat_test;

TEST_F(fat_large, ls_l_is_linear_in_the_entries)
{
	load_file(images() + "/fat.img");
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	auto *priv = mount_priv<vexmoor::fat_priv>("/mnt/BIG");
	ASSERT_NE(priv, nullptr);
	// The entries a lookup looks at (three for each long name).
	check_large_dir({"/mnt/BIG", images() + "/fat.names", FAT_FILES, 5, 0,
			 [priv] { return priv->fat.lookup_entries; }});
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
}

// ls -l of a glob: the shell expands the pattern into the sorted names,
// and ls looks each one up, in an order that is not the directory's. The
// lookups still cost work that grows with the entries.
TEST_F(fat_large, ls_l_of_a_glob_is_linear_in_the_entries)
{
	load_file(images() + "/fat.img");
	ASSERT_EQ(vexmoor::mount("/dev/disk0", "fat", "/mnt"), 0);
	auto *priv = mount_priv<vexmoor::fat_priv>("/mnt/BIG");
	ASSERT_NE(priv, nullptr);
	vexmoor::glob_t g{};
	ASSERT_EQ(vexmoor::glob("/mnt/BIG/*", 0, nullptr, &g), 0);
	ASSERT_EQ(g.gl_pathc, FAT_FILES);
	std::vector<std::string> args = {"ls", "-l"};
	for (size_t i = 0; i < g.gl_pathc; i++)
		args.push_back(g.gl_pathv[i]);
	vexmoor::globfree(&g);

	const unsigned long before = priv->fat.lookup_entries;
	test::capture_start();
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_ls, args), 0);
	auto listed = long_listing(test::captured());
	const unsigned long work = priv->fat.lookup_entries - before;
	const std::vector<std::string> want = names(images() + "/fat.names");
	ASSERT_EQ(listed.size(), want.size());
	for (size_t i = 0; i < want.size(); i++)
		ASSERT_EQ(listed["/mnt/BIG/" + want[i]], i % 5) << want[i];
	EXPECT_LT(work, 20ul * FAT_FILES);
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
}

} // namespace
