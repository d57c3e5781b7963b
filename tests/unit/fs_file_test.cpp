// File descriptors: the table, reading and writing at the end of a file,
// seeking, the open rules, the path calls' errors, whole files, and the
// refusals that keep descriptors and mounts consistent.
#include <cstring>

#include "console_capture.h"
#include "fs_fixture.h"
#include "stdio.h"

namespace {

using test::fs_test;

// Leaves the descriptor open for reading and writing, positioned just after contents, so a test
// that wants to read must seek first. A failure gives a negative number, which the callers catch
// with ASSERT_GE(fd, 3).
int create(const char *path, const std::string &contents)
{
	int fd = vexmoor::open(path, O_RDWR | O_CREAT);
	if (fd < 0)
		return fd;
	// A short write gives -1000 to tell it apart from an error of open. The descriptor then stays
	// open until TearDown closes it.
	if (vexmoor::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
		return -1000;
	return fd;
}

TEST_F(fs_test, DescriptorsAreTheLowestFreeFrom3AndTheTableFills)
{
	std::vector<int> fds;
	// The opens take descriptors 3 to 127, so the one for i = 124 fills the last free place.
	for (int i = 0; i < 125; i++) {
		std::string name = "/f" + std::to_string(i);
		int fd = vexmoor::open(name.c_str(), O_WRONLY | O_CREAT);
		ASSERT_EQ(fd, 3 + i);
		fds.push_back(fd);
	}
	// "/f0" exists by now, so only the full table can refuse this open. The call returns the
	// negative code while errno_value holds the positive one.
	EXPECT_EQ(vexmoor::open("/f0", O_RDONLY), -EMFILE);
	EXPECT_EQ(vexmoor::errno_value, EMFILE);
	// This makes a single hole in a full table. The next open has to find it, which shows that the
	// search starts from the bottom and not after the last descriptor given out.
	EXPECT_EQ(vexmoor::close(5), 0);
	EXPECT_EQ(vexmoor::open("/f0", O_RDONLY), 5);
	// 0, 1 and 2 stand for the consoles and are never in the table.
	char c;
	// Descriptors 3 to 127 are all open again here, so each -EBADF comes from the number being out
	// of range and not from a closed place. 128 is the first number past the table.
	for (int fd : {0, 1, 2, -1, 128, 5000})
		EXPECT_EQ(vexmoor::read(fd, &c, 1), -EBADF) << fd;
	EXPECT_EQ(vexmoor::close(200), -EBADF);
	// Unlike read and close, lseek returns a plain -1, so errno_value is the one place that tells
	// the reason.
	EXPECT_EQ(vexmoor::lseek(0, 0, SEEK_SET), -1);
	EXPECT_EQ(vexmoor::errno_value, EBADF);
	// The directory lists every file made.
	EXPECT_EQ(list("/").size(), 2u + 1u + 125u);
}

TEST_F(fs_test, ReadsStopAtTheEndAndWritesGrowTheFile)
{
	std::string hundred(100, 'a');
	int fd = create("/f", hundred);
	ASSERT_GE(fd, 3);
	char buf[200];
	// create left the position at 100, the size of the file. Reading there is no error but a count
	// of 0.
	EXPECT_EQ(vexmoor::read(fd, buf, 1), 0) << "at the end";
	ASSERT_EQ(vexmoor::lseek(fd, 90, SEEK_SET), 90);
	// From 90 only 10 of the 100 bytes asked for are left, and the short count is the result.
	EXPECT_EQ(vexmoor::read(fd, buf, 100), 10);
	ASSERT_EQ(vexmoor::lseek(fd, 95, SEEK_SET), 95);
	// The write starts 5 bytes before the end: "01234" replaces the last five letters and "56789"
	// extends the file, so 100 becomes 105.
	EXPECT_EQ(vexmoor::write(fd, "0123456789", 10), 10);
	struct vexmoor::stat s;
	// The descriptor is still open, so the new size must be visible through the path without a
	// close.
	ASSERT_EQ(vexmoor::stat("/f", &s), 0);
	EXPECT_EQ(s.st_size, 105);
	EXPECT_EQ(vexmoor::lseek(fd, 0, SEEK_END), 105);
	EXPECT_EQ(read_string("/f"), std::string(95, 'a') + "0123456789");
}

// A result of -1 stands for a refusal with EINVAL. Any other result is both the return value and
// the new position.
struct seek_case {
	loff_t offset;
	int whence;
	loff_t result;
};

// On a 100-byte file positioned at 40.
constexpr seek_case seek_cases[] = {
	{0, SEEK_SET, 0},
	{100, SEEK_SET, 100},
	{101, SEEK_SET, -1},
	{-1, SEEK_SET, -1},
	{10, SEEK_CUR, 50},
	{60, SEEK_CUR, 100},
	{61, SEEK_CUR, -1},
	{-40, SEEK_CUR, 0},
	{-41, SEEK_CUR, -1},
	{INT64_MAX, SEEK_CUR, -1},
	{0, SEEK_END, 100},
	{-1, SEEK_END, -1},
	{1, SEEK_END, -1},
	{0, 0, -1},
	{0, 4, -1},
};

// A position may equal the size but not pass it: 40 + 60 = 100 is accepted, 40 + 61 is refused.
// SEEK_END takes offset 0 alone, so even -1, which would land inside the file, fails. INT64_MAX
// from 40 would overflow the sum and must be refused as well. The rows with whence 0 and 4 match
// no mode.
TEST_F(fs_test, LseekTable)
{
	int fd = create("/f", std::string(100, 'x'));
	ASSERT_GE(fd, 3);
	for (const seek_case &c : seek_cases) {
		// An accepted seek in the row before has moved the position, and the SEEK_CUR rows are
		// worked out from 40.
		ASSERT_EQ(vexmoor::lseek(fd, 40, SEEK_SET), 40);
		// Cleared after the positioning seek, so that an EINVAL found below belongs to this row.
		vexmoor::errno_value = 0;
		EXPECT_EQ(vexmoor::lseek(fd, c.offset, c.whence), c.result)
			<< c.offset << " whence " << c.whence;
		if (c.result < 0) {
			EXPECT_EQ(vexmoor::errno_value, EINVAL);
			EXPECT_EQ(vexmoor::fd_to_file(fd)->pos, 40) << "a refused seek moves nothing";
		} else {
			EXPECT_EQ(vexmoor::fd_to_file(fd)->pos, c.result);
		}
	}
}

TEST_F(fs_test, OpenRules)
{
	ASSERT_EQ(vexmoor::mkdir("/env", 0), 0);
	EXPECT_EQ(vexmoor::open("/env", O_RDONLY), -EISDIR);
	EXPECT_EQ(vexmoor::open("/missing", O_RDONLY), -ENOENT);
	// O_CREAT makes the last component only. A missing parent directory stays an error.
	EXPECT_EQ(vexmoor::open("/nodir/f", O_WRONLY | O_CREAT), -ENOENT);
	write_string("/file", "abc");
	EXPECT_EQ(vexmoor::open("/file/f", O_WRONLY | O_CREAT), -ENOTDIR);

	// O_TRUNC empties, O_APPEND starts at the end.
	int fd = vexmoor::open("/file", O_WRONLY | O_APPEND);
	ASSERT_GE(fd, 3);
	// The position is 3, the length of "abc", before anything is written, so "de" lands behind the
	// old contents.
	EXPECT_EQ(vexmoor::fd_to_file(fd)->pos, 3);
	EXPECT_EQ(vexmoor::write(fd, "de", 2), 2);
	EXPECT_EQ(vexmoor::close(fd), 0);
	EXPECT_EQ(read_string("/file"), "abcde");
	fd = vexmoor::open("/file", O_WRONLY | O_TRUNC);
	ASSERT_GE(fd, 3);
	// The file is already empty when open returns. No write is needed for O_TRUNC to take effect.
	EXPECT_EQ(vexmoor::fd_to_file(fd)->size, 0);
	EXPECT_EQ(vexmoor::close(fd), 0);
	EXPECT_EQ(read_string("/file"), "");

	// devfs can write but not create.
	EXPECT_EQ(vexmoor::open("/dev/new", O_WRONLY | O_CREAT), -EROFS);
}

TEST_F(fs_test, WriteThroughAReadOnlyDescriptorIsRefused)
{
	write_string("/f", "keep");
	int fd = vexmoor::open("/f", O_RDONLY);
	ASSERT_GE(fd, 3);
	vexmoor::errno_value = 0;
	EXPECT_EQ(vexmoor::write(fd, "xx", 2), -EBADF);
	EXPECT_EQ(vexmoor::errno_value, EBADF);
	EXPECT_EQ(vexmoor::close(fd), 0);
	// The contents are compared as well as the return code, since a write could report an error
	// and still have changed bytes.
	EXPECT_EQ(read_string("/f"), "keep");
	// O_RDWR and O_WRONLY do write.
	for (int mode : {O_WRONLY, O_RDWR}) {
		// Without O_TRUNC the write at position 0 replaces one byte and keeps the rest, "keep" to
		// "Keep". The second mode writes the same letter again, so one check after the loop serves
		// both.
		fd = vexmoor::open("/f", mode);
		ASSERT_GE(fd, 3);
		EXPECT_EQ(vexmoor::write(fd, "K", 1), 1);
		EXPECT_EQ(vexmoor::close(fd), 0);
	}
	EXPECT_EQ(read_string("/f"), "Keep");
}

// The lambdas capture nothing, so they convert to plain function pointers. expected is 0 or a
// negative error code, and a row may destroy parts of the tree because the test builds it anew
// each time.
struct path_error_case {
	const char *what;
	int (*call)();
	int expected;
};

// A tree of /d (a directory with /d/f), /e (empty directory), /f (file) and
// /l (a link to /f).
const path_error_case path_error_cases[] = {
	{"mkdir missing parent", [] { return vexmoor::mkdir("/x/y", 0); }, -ENOENT},
	{"mkdir parent is a file", [] { return vexmoor::mkdir("/f/y", 0); }, -ENOTDIR},
	{"mkdir exists", [] { return vexmoor::mkdir("/d", 0); }, -EEXIST},
	{"mkdir on devfs", [] { return vexmoor::mkdir("/dev/x", 0); }, -EROFS},
	{"rmdir a file", [] { return vexmoor::rmdir("/f"); }, -ENOTDIR},
	{"rmdir missing", [] { return vexmoor::rmdir("/x"); }, -ENOENT},
	{"rmdir not empty", [] { return vexmoor::rmdir("/d"); }, -ENOTEMPTY},
	{"rmdir empty", [] { return vexmoor::rmdir("/e"); }, 0},
	{"unlink a directory", [] { return vexmoor::unlink("/d"); }, -EINVAL},
	{"unlink missing", [] { return vexmoor::unlink("/x"); }, -ENOENT},
	{"unlink a link", [] { return vexmoor::unlink("/l"); }, 0},
	{"symlink onto a directory", [] { return vexmoor::symlink("/d", "/l2"); }, -ENOSYS},
	{"symlink onto a directory through a link", [] {
		 // The order matters: "/l4" has to be made while "/e/sub" is missing, because a link onto
		 // an existing directory is refused. The mkdir then turns it into a link that leads to a
		 // directory. A failed preparation returns -1, which cannot pass for -ENOSYS.
		 if (vexmoor::symlink("/e/sub", "/l4") || vexmoor::mkdir("/e/sub", 0))
			 return -1;
		 int ret = vexmoor::symlink("/l4", "/l2");
		 // The caller checks errno_value after the lambda returns, so the value left by symlink is
		 // kept across the clean-up, which may set its own.
		 int err = vexmoor::errno_value;
		 (void)vexmoor::rmdir("/e/sub"); // clean-up: what is not there is fine
		 vexmoor::errno_value = err;
		 return ret;
	 }, -ENOSYS},
	{"symlink exists", [] { return vexmoor::symlink("/f", "/f"); }, -EEXIST},
	{"symlink to nothing", [] { return vexmoor::symlink("/nothing", "/l3"); }, 0},
	{"readlink missing", [] { return vexmoor::readlink("/x", nullptr, 0); }, -ENOENT},
	{"readlink directory", [] { return vexmoor::readlink("/d", nullptr, 0); }, -EISDIR},
	{"readlink a file", [] {
		 char b[4];
		 return vexmoor::readlink("/f", b, sizeof(b));
	 }, -ENOENT},
	{"readlink on devfs", [] {
		 char b[4];
		 return vexmoor::readlink("/dev/x", b, sizeof(b));
	 }, -ENOENT},
	{"umount no mount point", [] { return vexmoor::umount("/d"); }, -EINVAL},
	{"umount missing", [] { return vexmoor::umount("/x"); }, -ENOENT},
	{"umount root under /dev", [] { return vexmoor::umount("/"); }, -EBUSY},
};

TEST_F(fs_test, PathCallErrorsTable)
{
	for (const path_error_case &c : path_error_cases) {
		// This also checks the clean-up of the row before: a "/d" that survived would make mkdir
		// fail with -EEXIST.
		ASSERT_EQ(vexmoor::mkdir("/d", 0), 0);
		ASSERT_EQ(vexmoor::mkdir("/e", 0), 0);
		write_string("/d/f", "x");
		write_string("/f", "x");
		ASSERT_EQ(vexmoor::symlink("/f", "/l"), 0);
		// Cleared once the tree stands, so that the value checked below was set by the row's own
		// call.
		vexmoor::errno_value = 0;
		EXPECT_EQ(c.call(), c.expected) << c.what;
		// Rows that expect success leave errno_value unchecked.
		if (c.expected < 0) {
			EXPECT_EQ(vexmoor::errno_value, -c.expected) << c.what;
		}
		// "/d/f" has to go before "/d", since rmdir refuses a directory that is not empty. "/l2"
		// to "/l4" exist only when a row made them.
		for (const char *p : {"/d/f", "/f", "/l", "/l2", "/l3", "/l4"})
			(void)vexmoor::unlink(p); // clean-up: what is not there is fine
		(void)vexmoor::rmdir("/d"); // clean-up: what is not there is fine
		(void)vexmoor::rmdir("/e"); // clean-up: what is not there is fine
	}
}

TEST_F(fs_test, StatFollowsOneLinkOpenToo)
{
	ASSERT_EQ(vexmoor::mkdir("/env", 0), 0);
	write_string("/env/f", "target");
	// The text is taken from the directory that holds the link, so "./f" in "/env/l" means
	// "/env/f".
	ASSERT_EQ(vexmoor::symlink("./f", "/env/l"), 0);
	// Links onto directories are refused when they are made, not later.
	ASSERT_EQ(vexmoor::symlink("../bin", "/env/up"), 0);
	// "/bin" comes after the link on purpose. Had it existed, making "/env/up" would have failed
	// with -ENOSYS.
	ASSERT_EQ(vexmoor::mkdir("/bin", 0), 0);
	ASSERT_EQ(vexmoor::symlink("/env/l", "/env/ll"), 0);
	struct vexmoor::stat s;
	ASSERT_EQ(vexmoor::stat("/env/l", &s), 0);
	EXPECT_EQ(s.st_mode, S_IFREG | 0777);
	// 6 is the length of "target", the contents of the file and not of the link.
	EXPECT_EQ(s.st_size, 6);
	ASSERT_EQ(vexmoor::stat("/env/up", &s), 0);
	EXPECT_EQ(s.st_mode, S_IFDIR | 0777);
	EXPECT_EQ(read_string("/env/l"), "target");
	// A link to a link is followed once only.
	ASSERT_EQ(vexmoor::stat("/env/ll", &s), 0);
	// The one step from "/env/ll" ends at "/env/l", itself a link, and that link is what stat
	// reports.
	EXPECT_EQ(s.st_mode, S_IFLNK | 0777);
	ASSERT_EQ(vexmoor::lstat("/env/l", &s), 0);
	EXPECT_EQ(s.st_mode, S_IFLNK | 0777);
	// The size of a link is the length of its text as stored: "./f" has 3 characters, while the
	// resolved "/env/f" would have 6.
	EXPECT_EQ(s.st_size, 3);
	char text[16] = {};
	// Success is 0 here and not the number of characters. The zeroed buffer and the size reduced
	// by one make sure the text ends in a zero byte.
	EXPECT_EQ(vexmoor::readlink("/env/up", text, sizeof(text) - 1), 0);
	EXPECT_STREQ(text, "../bin");
}

TEST_F(fs_test, MountRules)
{
	ASSERT_EQ(vexmoor::mkdir("/mnt", 0), 0);
	ASSERT_EQ(vexmoor::mount("none", "ramfs", "/mnt"), 0);
	test::capture_start();
	EXPECT_EQ(vexmoor::mount("none", "ramfs", "/mnt"), -EBUSY);
	EXPECT_EQ(vexmoor::mount("none", "ramfs", "/dev"), -EBUSY);
	// "/mnt/sub" does not exist, yet the answer is -EBUSY and not -ENOENT: the check for nested
	// mounts comes before the look-up of the path.
	EXPECT_EQ(vexmoor::mount("none", "ramfs", "/mnt/sub"), -EBUSY);
	EXPECT_EQ(vexmoor::mount("none", "ramfs", "/"), -EBUSY) << "a second root";
	EXPECT_EQ(test::captured(), "sorry, no nested mounts\n"
				    "sorry, no nested mounts\n"
				    "sorry, no nested mounts\n"
				    "sorry, no nested mounts\n");
	EXPECT_EQ(vexmoor::mount("none", "ramfs", "/missing"), -ENOENT);
	write_string("/file", "x");
	EXPECT_EQ(vexmoor::mount("none", "ramfs", "/file"), -ENOTDIR);
	ASSERT_EQ(vexmoor::mkdir("/other", 0), 0);
	EXPECT_EQ(vexmoor::mount("none", "nosuchfs", "/other"), -EINVAL);
	// The mount device is named after the type with the lowest free id.
	auto *m = vexmoor::fs_mounts().last();
	// The root took ramfs0 in the fixture, so "/mnt" has id 1. That last() still finds this mount
	// shows that the refused ones added nothing to the list.
	EXPECT_STREQ(vexmoor::dev_name(&m->dev), "ramfs1");
	EXPECT_STREQ(m->backingstore, "none");
	EXPECT_STREQ(vexmoor::dev_name(&vexmoor::fs_root()->dev), "ramfs0");
	EXPECT_EQ(vexmoor::get_device_by_name("nosuchfs0"), nullptr) << "a failed mount leaves no device";
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
	EXPECT_EQ(vexmoor::umount("/mnt"), -EINVAL) << "a directory, no longer a mount point";
}

TEST_F(fs_test, UmountIsRefusedWhileADescriptorOrDirectoryIsOpen)
{
	ASSERT_EQ(vexmoor::mkdir("/mnt", 0), 0);
	ASSERT_EQ(vexmoor::mount("none", "ramfs", "/mnt"), 0);
	int fd = create("/mnt/f", "x");
	ASSERT_GE(fd, 3);
	vexmoor::errno_value = 0;
	EXPECT_EQ(vexmoor::umount("/mnt"), -EBUSY);
	EXPECT_EQ(vexmoor::errno_value, EBUSY);
	EXPECT_EQ(vexmoor::close(fd), 0);
	// The file is closed by now, so the open directory alone must hold the mount.
	vexmoor::DIR *d = vexmoor::opendir("/mnt");
	ASSERT_NE(d, nullptr);
	EXPECT_EQ(vexmoor::umount("/mnt"), -EBUSY);
	EXPECT_EQ(vexmoor::closedir(d), 0);
	// A descriptor on another mount does not hold this one.
	fd = create("/g", "y");
	ASSERT_GE(fd, 3);
	EXPECT_EQ(vexmoor::umount("/mnt"), 0);
	EXPECT_EQ(vexmoor::close(fd), 0);
}

TEST_F(fs_test, DirectoryCallsOnNullAndAtTheEnd)
{
	EXPECT_EQ(vexmoor::readdir(nullptr), nullptr);
	EXPECT_EQ(vexmoor::closedir(nullptr), -EBADF);
	write_string("/f", "x");
	EXPECT_EQ(vexmoor::opendir("/f"), nullptr);
	EXPECT_EQ(vexmoor::errno_value, ENOTDIR);
	EXPECT_EQ(vexmoor::opendir("/missing"), nullptr);
	EXPECT_EQ(vexmoor::errno_value, ENOENT);
	vexmoor::DIR *d = vexmoor::opendir("/");
	ASSERT_NE(d, nullptr);
	// errno_value was ENOENT before this loop, so the EBADF below is set by readdir when it
	// reaches the end.
	while (vexmoor::readdir(d))
		;
	EXPECT_EQ(vexmoor::errno_value, EBADF);
	EXPECT_EQ(vexmoor::closedir(d), 0);
}

TEST_F(fs_test, ReadFileAndWriteFile)
{
	std::string data;
	// The letters repeat every 26 bytes, so a block that lands in the wrong place shows unless it
	// moved by a multiple of 26.
	for (int i = 0; i < 20000; i++)
		data += static_cast<char>('a' + i % 26);
	write_string("/big", data);
	size_t size = 0;
	char *buf = static_cast<char *>(vexmoor::read_file("/big", &size));
	ASSERT_NE(buf, nullptr);
	EXPECT_EQ(size, data.size());
	EXPECT_EQ(std::string(buf, size), data);
	EXPECT_EQ(buf[size], 0) << "one zero byte after the contents";
	// The buffer of read_file belongs to the caller and goes back through the matching
	// vexmoor::free.
	vexmoor::free(buf);
	// Writing a shorter file leaves no tail of the longer one.
	write_string("/big", "short");
	EXPECT_EQ(read_string("/big"), "short");
	EXPECT_EQ(vexmoor::read_file("/missing", &size), nullptr);
	EXPECT_EQ(vexmoor::write_file("/nodir/x", const_cast<char *>("x"), 1), -ENOENT);
}

TEST(fs_size, SizesThatCannotBeABufferAreRefused)
{
	uint64_t area = vexmoor::mem_malloc_end() - vexmoor::mem_malloc_start();
	EXPECT_TRUE(vexmoor::fs_size_fits_heap(0));
	EXPECT_TRUE(vexmoor::fs_size_fits_heap(1 << 20));
	// A size equal to the whole heap area is refused already, not just a larger one.
	EXPECT_FALSE(vexmoor::fs_size_fits_heap(area));
	// One more byte for the closing zero would wrap SIZE_MAX round to 0, so a check that adds
	// before it compares would accept this size.
	EXPECT_FALSE(vexmoor::fs_size_fits_heap(SIZE_MAX));
	EXPECT_FALSE(vexmoor::fs_size_fits_heap(UINT64_MAX));
}

TEST_F(fs_test, FputsToADescriptorWritesTheFile)
{
	int fd = vexmoor::open("/out", O_WRONLY | O_CREAT);
	ASSERT_GE(fd, 3);
	// fputs returns the number of characters written, whereas fputc below returns 0 on success.
	EXPECT_EQ(vexmoor::fputs(fd, "hello "), 6);
	EXPECT_EQ(vexmoor::fputc(fd, 'w'), 0) << "as on the consoles";
	vexmoor::fprintf(fd, "orld %d\n", 42);
	EXPECT_EQ(vexmoor::close(fd), 0);
	EXPECT_EQ(read_string("/out"), "hello world 42\n");
	// 77 lies inside the table's range but is not open, so the error must reach the caller through
	// fputs.
	EXPECT_EQ(vexmoor::fputs(77, "x"), -EBADF);
}

} // namespace
