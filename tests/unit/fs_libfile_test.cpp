// Path and descriptor helpers over the file calls: joining, creating
// parents, whole counts, recursive removal; and mounting by detected type.
#include "fs_fixture.h"
#include "libfile.h"

namespace {

using test::fs_test;

// path may be null, which counts as an empty path. joined is the exact text expected.
struct concat_case {
	const char *path;
	const char *file;
	const char *joined;
};

// One "/" stands between the parts, however many there were: "/" and "//b" give "/b", while "/a"
// and "b" gain the missing one. An empty file still leaves the separator, as in "a/".
constexpr concat_case concat_cases[] = {
	{"/a/", "/b", "/a/b"}, {nullptr, "b", "/b"}, {"/a", "b", "/a/b"},
	{"", "b", "/b"},       {"/", "//b", "/b"},   {"a", "", "a/"},
};

TEST(fs_libfile, ConcatPathFileTable)
{
	for (const concat_case &c : concat_cases) {
		char *s = vexmoor::concat_path_file(c.path, c.file);
		EXPECT_STREQ(s, c.joined) << (c.path ? c.path : "(null)") << " + " << c.file;
		vexmoor::free(s);
	}
	// The two directory entries that would lead a walk back to itself or upwards give null instead
	// of a path. The match is on the whole name, so "..." is joined like any other.
	EXPECT_EQ(vexmoor::concat_subpath_file("/a", "."), nullptr);
	EXPECT_EQ(vexmoor::concat_subpath_file("/a", ".."), nullptr);
	char *s = vexmoor::concat_subpath_file("/a", "...");
	EXPECT_STREQ(s, "/a/...");
	vexmoor::free(s);
}

TEST_F(fs_test, MakeDirectoryCreatesEveryParent)
{
	// Not even "/mnt" exists at this point, so three directories are made in one call.
	EXPECT_EQ(vexmoor::make_directory("/mnt/x/y"), 0);
	EXPECT_EQ(list("/mnt/x"), (std::vector<std::string>{".", "..", "y"}));
	EXPECT_EQ(vexmoor::make_directory("/mnt/x/y"), 0) << "all exist";
	// Repeated and trailing slashes make no empty components. The listing below shows just "z"
	// added beside "x".
	EXPECT_EQ(vexmoor::make_directory("//mnt//z/"), 0);
	EXPECT_EQ(list("/mnt"), (std::vector<std::string>{".", "..", "x", "z"}));
	write_string("/file", "x");
	EXPECT_EQ(vexmoor::make_directory("/file/sub"), -ENOTDIR);
	EXPECT_EQ(vexmoor::make_directory("/dev/sub"), -EROFS);
}

TEST_F(fs_test, ReadFullAndWriteFull)
{
	int fd = vexmoor::open("/f", O_RDWR | O_CREAT);
	ASSERT_GE(fd, 3);
	std::string data(20000, 'q');
	EXPECT_EQ(vexmoor::write_full(fd, data.data(), data.size()), 20000);
	ASSERT_EQ(vexmoor::lseek(fd, 100, SEEK_SET), 100);
	std::string buf(30000, 0);
	// 20000 - 100 = 19900 bytes remain, fewer than the 30000 asked for. Reaching the end is no
	// error, and the count read so far is returned.
	EXPECT_EQ(vexmoor::read_full(fd, buf.data(), buf.size()), 19900) << "the total at the end";
	EXPECT_EQ(vexmoor::close(fd), 0);
	fd = vexmoor::open("/f", O_RDONLY);
	ASSERT_GE(fd, 3);
	// The refusal of the underlying write comes back as its own code and not as a count of 0.
	EXPECT_EQ(vexmoor::write_full(fd, "x", 1), -EBADF);
	EXPECT_EQ(vexmoor::read_full(99, buf.data(), 1), -EBADF);
	EXPECT_EQ(vexmoor::close(fd), 0);
}

TEST_F(fs_test, UnlinkRecursiveRemovesATreeAndNamesTheFailure)
{
	ASSERT_EQ(vexmoor::make_directory("/t/a/b"), 0);
	write_string("/t/f", "1");
	write_string("/t/a/g", "2");
	write_string("/t/a/b/h", "3");
	// The link leads nowhere, so the removal has to treat it as an entry of its own. Following it
	// would end in -ENOENT.
	ASSERT_EQ(vexmoor::symlink("/nowhere", "/t/a/l"), 0);
	EXPECT_EQ(vexmoor::unlink_recursive("/t", nullptr), 0);
	struct vexmoor::stat s;
	EXPECT_EQ(vexmoor::lstat("/t", &s), -ENOENT);
	EXPECT_EQ(list("/"), (std::vector<std::string>{".", "..", "dev"}));

	write_string("/single", "x");
	EXPECT_EQ(vexmoor::unlink_recursive("/single", nullptr), 0);
	EXPECT_EQ(vexmoor::lstat("/single", &s), -ENOENT);

	// A mount inside the tree cannot be removed: the walk stops there.
	ASSERT_EQ(vexmoor::make_directory("/u/m"), 0);
	ASSERT_EQ(vexmoor::mount("none", "ramfs", "/u/m"), 0);
	// Starts as null, so a non-null value afterwards shows that the call filled it in with the
	// path that could not be removed.
	char *failed = nullptr;
	EXPECT_NE(vexmoor::unlink_recursive("/u", &failed), 0);
	ASSERT_NE(failed, nullptr);
	EXPECT_STREQ(failed, "/u/m");
}

// A test type that claims ext contents: mounting without a type name finds
// it by what the device holds.
int tfs_probe(vexmoor::device_d *)
{
	// Every device is accepted, so whether the mount succeeds depends on the detection of the type
	// alone.
	return 0;
}

void tfs_remove(vexmoor::device_d *) {}

// Ties the name "tfs" to the ext file type. It must outlive the test because the registration is
// kept for the rest of the run.
vexmoor::fs_driver_d tfs_driver = {
	.drv = {.name = "tfs", .probe = tfs_probe, .remove = tfs_remove},
	.type = vexmoor::filetype_ext,
};

// The contents of the test device. image_read serves them, so changing a byte here changes what
// the next mount detects.
std::string image;

ssize_t image_read(vexmoor::cdev *c, void *buf, size_t count, loff_t offset, unsigned long flags)
{
	memcpy(buf, image.data() + offset, count);
	return static_cast<ssize_t>(count);
}

constexpr vexmoor::file_operations image_ops = {.read = image_read};

TEST_F(fs_test, MountWithoutATypeDetectsItFromTheContents)
{
	static bool registered = false;
	// The fixture does not undo driver registrations, so a repeated run of this test in one
	// process must not register again.
	if (!registered) {
		ASSERT_EQ(vexmoor::register_fs_driver(&tfs_driver), 0);
		registered = true;
	}
	image.assign(4096, 0);
	vexmoor::cdev img{};
	img.ops = &image_ops;
	img.name = "timage0";
	img.size = static_cast<loff_t>(image.size());
	add_cdev(&img);
	ASSERT_EQ(vexmoor::mkdir("/mnt", 0), 0);

	// The device exists but its zero bytes match no type, hence -EINVAL. The missing device below
	// gives -ENOENT, which keeps the two causes apart.
	EXPECT_EQ(vexmoor::mount("/dev/timage0", nullptr, "/mnt"), -EINVAL) << "nothing to detect: no missing device";
	EXPECT_EQ(vexmoor::mount("/dev/missing", nullptr, "/mnt"), -ENOENT);

	// The ext superblock starts at byte 1024 and holds its magic number 0xEF53 at offset 56. It is
	// stored little-endian, so 0x53 comes first, at byte 1080.
	image[1024 + 56] = 0x53;
	image[1024 + 57] = static_cast<char>(0xef);
	ASSERT_EQ(vexmoor::mount("/dev/timage0", nullptr, "/mnt"), 0);
	auto *m = vexmoor::fs_mounts().last();
	EXPECT_STREQ(vexmoor::dev_name(&m->dev), "tfs0");
	EXPECT_EQ(m->driver, &tfs_driver);
	EXPECT_EQ(m->cdev, &img);
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
	// img is a local variable and is removed by hand on the next line. If its pointer stayed in
	// the list, TearDown would look at an object that no longer exists.
	cdevs.clear();
	ASSERT_EQ(vexmoor::devfs_remove(&img), 0);
}

} // namespace
