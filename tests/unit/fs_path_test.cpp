// Path rules of the file tree: normalisation against the current directory
// (checked against the host's realpath -sm), link targets, the current
// directory, mount prefixes and the mode text.
#include <cstdio>

#include "fs_fixture.h"

namespace {

using test::fs_test;

std::string normalised(const char *path)
{
	char *p = vexmoor::normalise_path(path);
	std::string s = p;
	vexmoor::free(p);
	return s;
}

// What the host's coreutils make of the same absolute path, symbolic links
// not followed and missing components allowed.
std::string host_realpath(const std::string &path)
{
	std::string cmd = "realpath -sm -- '" + path + "'";
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return "(popen failed)";
	char buf[4096] = {};
	if (!fgets(buf, sizeof(buf), p))
		buf[0] = 0;
	pclose(p);
	std::string s = buf;
	if (!s.empty() && s.back() == '\n')
		s.pop_back();
	return s;
}

struct norm_case {
	const char *cwd;
	const char *path;
	const char *expected;
};

// A fault in the "." or ".." rules, the separator runs, the trailing "/" or
// the joining with the current directory shows here.
constexpr norm_case norm_cases[] = {
	{"/", "a/../../b", "/b"},
	{"/", "/a//b/.", "/a/b"},
	{"/", "", "/"},
	{"/", "/a./b", "/a./b"},
	{"/", "/x/..y", "/x/..y"},
	{"/", "//a///b/", "/a/b"},
	{"/", "/a/./b/../c", "/a/c"},
	{"/", "/..", "/"},
	{"/", "/../../..", "/"},
	{"/", "/...", "/..."},
	{"/", "/a/.../..", "/a"},
	{"/", ".hidden/.x", "/.hidden/.x"},
	{"/", "a/b/c/../../d/./e/", "/a/d/e"},
	{"/env", "bin/init", "/env/bin/init"},
	{"/env", ".", "/env"},
	{"/env", "..", "/"},
	{"/env", "../..", "/"},
	{"/env", "./../env/./bin/..", "/env"},
	{"/env/bin", "../../dev/./zero", "/dev/zero"},
	{"/env", "/abs//x/", "/abs/x"},
	// Absolute paths are worked on where they were copied: a plain one
	// comes back as it was, and a "." or ".." just after the first "/".
	{"/env", "/", "/"},
	{"/env", "/mnt/a/b", "/mnt/a/b"},
	{"/", "/.", "/"},
	{"/", "/./a", "/a"},
	{"/", "/../a/", "/a"},
	{"/", "/.a/..b", "/.a/..b"},
};

TEST_F(fs_test, NormalisePathTableAgreesWithHostRealpath)
{
	ASSERT_EQ(vexmoor::mkdir("/env", 0), 0);
	ASSERT_EQ(vexmoor::mkdir("/env/bin", 0), 0);
	for (const norm_case &c : norm_cases) {
		ASSERT_EQ(vexmoor::chdir(c.cwd), 0) << c.cwd;
		EXPECT_EQ(normalised(c.path), c.expected) << c.cwd << " + " << c.path;
		std::string full = c.path[0] == '/' ? c.path : std::string(c.cwd) + "/" + c.path;
		EXPECT_EQ(host_realpath(full), c.expected) << full;
	}
}

// Depth and length are not bounded by a table of separators: 40 levels of
// ".." after 40 components come back to the root, without writing past
// anything (the sanitizer build would see it).
TEST_F(fs_test, NormalisePathDeepPathsAgreeWithHost)
{
	std::string deep;
	for (int i = 0; i < 40; i++)
		deep += "/d" + std::to_string(i);
	std::string back = deep;
	for (int i = 0; i < 39; i++)
		back += "/..";
	EXPECT_EQ(normalised(deep.c_str()), host_realpath(deep));
	EXPECT_EQ(normalised(back.c_str()), "/d0");
	EXPECT_EQ(host_realpath(back), "/d0");
}

struct link_case {
	const char *link;
	const char *text;
	const char *target;
};

constexpr link_case link_cases[] = {
	{"/env/l", "../bin", "/bin"},
	{"/env/l", "./f", "/env/f"},
	{"/env/l", "/abs", "/abs"},
	{"/env/l", "f", "/env/f"},
	{"/env/l", "../../x", "/x"},
	{"/l", "../x", "/x"},
	{"/a/b/l", "./../c", "/a/c"},
	{"/a/b/l", ".dot", "/a/b/.dot"},
	// "." and ".." inside the text, not only at its start.
	{"/a/b/l", "c/../d/./e", "/a/b/d/e"},
	{"/a/b/l", "../b/../../x/", "/x"},
	{"/a/b/../l", "x", "/a/x"},
};

TEST_F(fs_test, NormaliseLinkClimbsFromTheLinksDirectory)
{
	for (const link_case &c : link_cases) {
		char *t = vexmoor::normalise_link(c.link, c.text);
		ASSERT_NE(t, nullptr);
		EXPECT_STREQ(t, c.target) << c.link << " -> " << c.text;
		vexmoor::free(t);
	}
}

TEST_F(fs_test, ChdirFollowsTheDirectoryRules)
{
	ASSERT_EQ(vexmoor::mkdir("/env", 0), 0);
	write_string("/env/file", "x");
	EXPECT_EQ(vexmoor::chdir("env"), 0);
	EXPECT_STREQ(vexmoor::getcwd(), "/env");
	EXPECT_EQ(vexmoor::chdir("file"), -ENOTDIR);
	EXPECT_EQ(vexmoor::chdir("missing"), -ENOENT);
	EXPECT_STREQ(vexmoor::getcwd(), "/env");
	// Relative calls are taken from the current directory.
	EXPECT_EQ(read_string("file"), "x");
	EXPECT_EQ(vexmoor::chdir(".."), 0);
	EXPECT_STREQ(vexmoor::getcwd(), "/");
	// A devfs directory is a directory too.
	EXPECT_EQ(vexmoor::chdir("/dev"), 0);
	EXPECT_STREQ(vexmoor::getcwd(), "/dev");
}

TEST_F(fs_test, ChdirRefusesAPathLongerThanItsBuffer)
{
	std::string dir = "/";
	std::string name(200, 'n');
	while (dir.size() < vexmoor::CWD_SIZE) {
		dir += name;
		ASSERT_EQ(vexmoor::mkdir(dir.c_str(), 0), 0);
		dir += "/";
	}
	dir.pop_back();
	EXPECT_EQ(vexmoor::chdir(dir.c_str()), -ENAMETOOLONG);
	EXPECT_STREQ(vexmoor::getcwd(), "/");
}

struct mount_case {
	const char *path;
	const char *mountpoint;
};

// The first claim wins; "/" claims only itself; a mount point claims a path
// only at a component boundary.
constexpr mount_case mount_cases[] = {
	{"/", "/"},
	{"/dev", "/dev"},
	{"/dev/zero", "/dev"},
	{"/devices", "/"},
	{"/mnt/a", "/mnt/a"},
	{"/mnt/a/b/c", "/mnt/a"},
	{"/mnt/ab", "/"},
	{"/mnt", "/"},
	{"/x/../dev/./null", "/dev"},
};

TEST_F(fs_test, MountPrefixesServePathsAtComponentBoundaries)
{
	ASSERT_EQ(vexmoor::mkdir("/mnt", 0), 0);
	ASSERT_EQ(vexmoor::mkdir("/mnt/a", 0), 0);
	ASSERT_EQ(vexmoor::mount("none", "ramfs", "/mnt/a"), 0);
	for (const mount_case &c : mount_cases)
		EXPECT_STREQ(vexmoor::get_mounted_path(c.path), c.mountpoint) << c.path;
}

TEST_F(fs_test, MountedFileSystemsSeePathsBelowTheirMountPoint)
{
	ASSERT_EQ(vexmoor::mkdir("/mnt", 0), 0);
	ASSERT_EQ(vexmoor::mount("none", "ramfs", "/mnt"), 0);
	write_string("/mnt/f", "below");
	ASSERT_EQ(vexmoor::mkdir("/mnt/sub", 0), 0);
	EXPECT_EQ(list("/mnt"), (std::vector<std::string>{".", "..", "f", "sub"}));
	EXPECT_EQ(read_string("/mnt/f"), "below");
	// The mount point's own entry is the root file system's: stat and
	// lstat report the directory there; the root holds no file "f".
	struct vexmoor::stat s;
	EXPECT_EQ(vexmoor::lstat("/mnt", &s), 0);
	EXPECT_EQ(s.st_mode, S_IFDIR | 0777);
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
	EXPECT_EQ(vexmoor::stat("/mnt/f", &s), -ENOENT);
	EXPECT_EQ(list("/mnt"), (std::vector<std::string>{".", ".."}));
}

struct mode_case {
	unsigned long mode;
	const char *text;
};

constexpr mode_case mode_cases[] = {
	{S_IFDIR | 0755, "drwxr-xr-x"},
	{S_IFREG | 0644, "-rw-r--r--"},
	{S_IFLNK | 0777, "lrwxrwxrwx"},
	{S_IFCHR | 0600, "crw-------"},
	{S_IFBLK | 0660, "brw-rw----"},
	{S_IFIFO | 0001, "f--------x"},
	{S_IFSOCK | 0010, "s-----x---"},
	{0x3000 | 0777, "?rwxrwxrwx"},
	{S_IFREG | 04755, "-rwsr-xr-x"},
	{S_IFREG | 04644, "-rwSr--r--"},
	{S_IFREG | 02710, "-rwx--s---"},
	{S_IFREG | 02700, "-rwx--S---"},
	{S_IFDIR | 01777, "drwxrwxrwt"},
	{S_IFDIR | 01776, "drwxrwxrwT"},
};

TEST(fs_mode, MkmodestrTable)
{
	for (const mode_case &c : mode_cases) {
		char buf[11];
		EXPECT_STREQ(vexmoor::mkmodestr(c.mode, buf), c.text) << std::oct << c.mode;
	}
}

} // namespace
