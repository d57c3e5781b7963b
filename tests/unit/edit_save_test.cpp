// Saving in the screen editor onto a file system whose writes or closes
// fail: the failure is printed after the screen is given back and the
// command fails; and onto ramfs, where what was typed is what the file
// holds, an unchanged file comes back byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "cmd_runner.h"
#include "console_capture.h"
#include "fs_fixture.h"

TEST_COMMAND(edit);

namespace {

using test::fs_test;

// A file system of files that open, read as empty and then fail: writes
// with EIO under "/w", closes with EIO under "/c".
int writes;

int ffs_probe(vexmoor::device_d *)
{
	return 0;
}

void ffs_remove(vexmoor::device_d *) {}

int ffs_stat(vexmoor::device_d *, const char *path, struct vexmoor::stat *s)
{
	*s = {};
	s->st_mode = std::string(path) == "/" ? S_IFDIR | 0777 : S_IFREG | 0666;
	return 0;
}

int ffs_open(vexmoor::device_d *, vexmoor::FILE *f, const char *path)
{
	f->size = 0;
	f->inode = const_cast<char *>(path[1] == 'w' ? "w" : "c");
	return 0;
}

int ffs_close(vexmoor::device_d *, vexmoor::FILE *f)
{
	return *static_cast<const char *>(f->inode) == 'c' ? -EIO : 0;
}

int ffs_read(vexmoor::device_d *, vexmoor::FILE *, void *, size_t)
{
	return 0;
}

int ffs_write(vexmoor::device_d *, vexmoor::FILE *f, const void *, size_t size)
{
	writes++;
	return *static_cast<const char *>(f->inode) == 'w' ? -EIO : static_cast<int>(size);
}

int ffs_truncate(vexmoor::device_d *, vexmoor::FILE *, unsigned long)
{
	return 0;
}

vexmoor::fs_driver_d ffs_driver = {
	.truncate = ffs_truncate,
	.open = ffs_open,
	.close = ffs_close,
	.read = ffs_read,
	.write = ffs_write,
	.stat = ffs_stat,
	.drv = {.name = "edfailfs", .probe = ffs_probe, .remove = ffs_remove},
	.type = vexmoor::filetype_unknown,
	.flags = vexmoor::FS_NEEDS_NO_DEVICE,
};

class EditSave : public fs_test {
protected:
	void SetUp() override
	{
		fs_test::SetUp();
		static bool registered = false;
		if (!registered) {
			ASSERT_EQ(vexmoor::register_fs_driver(&ffs_driver), 0);
			registered = true;
		}
		ASSERT_EQ(vexmoor::mkdir("/fail", 0), 0);
		ASSERT_EQ(vexmoor::mount("none", "edfailfs", "/fail"), 0);
		test::use_test_clock();
	}

	// Runs the editor on path with these keys; returns its result and
	// what was printed after the screen was cleared for the last time.
	std::pair<int, std::string> edit(const char *path, const std::string &keys)
	{
		test::capture_start();
		test::clear_keys();
		test::type_keys(keys);
		int ret = test::run_cmd(__vexmoor_cmd_edit, {"edit", path});
		std::string out = test::captured();
		const std::string restore = "\x1b[2J\x1b[r\n";
		size_t end = out.rfind(restore);
		EXPECT_NE(end, std::string::npos) << "the screen was not given back";
		return {ret, end == std::string::npos ? out : out.substr(end + restore.size())};
	}
};

TEST_F(EditSave, FailedWriteIsReportedAndFails)
{
	writes = 0;
	auto [ret, after] = edit("/fail/w", "typed\x04");
	EXPECT_EQ(ret, 1);
	EXPECT_EQ(after, "could not write /fail/w: I/O error\n");
	EXPECT_GE(writes, 1);
}

TEST_F(EditSave, FailedCloseIsReportedAndFails)
{
	auto [ret, after] = edit("/fail/c", "typed\x04");
	EXPECT_EQ(ret, 1);
	EXPECT_EQ(after, "could not close /fail/c: I/O error\n");
}

TEST_F(EditSave, TheTextIsWrittenInOneGoAfterTheScreenIsBack)
{
	// The file is opened only after Ctrl-D: the keys before it change
	// nothing on the disk.
	write_string("/f", "one\ntwo\n");
	writes = 0;
	auto [ret, after] = edit("/f", "\x1b[B\x1b[FX\x04");
	EXPECT_EQ(ret, 0);
	EXPECT_EQ(after, "");
	EXPECT_EQ(read_string("/f"), "one\ntwoX\n");
}

struct same_case {
	const char *name;
	std::string contents;
};

TEST_F(EditSave, UnchangedFilesComeBackByteForByte)
{
	const same_case cases[] = {
		{"line ends", "a\n\tb\n\nc\n"},
		{"no final line end", "a\nb"},
		{"empty", ""},
		{"one line end", "\n"},
		{"carriage returns kept", "a\r\nb\r\n"},
	};
	for (const same_case &c : cases) {
		write_string("/same", c.contents);
		auto [ret, after] = edit("/same", "\x04");
		EXPECT_EQ(ret, 0) << c.name;
		EXPECT_EQ(read_string("/same"), c.contents) << c.name;
	}
	// A missing file is made on save, as one empty line, or as typed.
	auto [ret, after] = edit("/new", "\x04");
	EXPECT_EQ(ret, 0);
	EXPECT_EQ(read_string("/new"), "\n");
	edit("/new2", "made\rhere\x04");
	EXPECT_EQ(read_string("/new2"), "made\nhere\n");
	// Ctrl-C leaves the file as it was.
	write_string("/same", "kept\n");
	edit("/same", "lost\x03");
	EXPECT_EQ(read_string("/same"), "kept\n");
}

TEST_F(EditSave, NulKeyAndNulBytes)
{
	// A NUL key is ignored: the line is not cut where it was typed.
	edit("/nulkey", std::string("ab\0cd\x04", 6));
	EXPECT_EQ(read_string("/nulkey"), "abcd\n");

	// A file with NUL bytes is refused and left alone.
	std::string with_nul("a\0b\n", 4);
	write_string("/nul", with_nul);
	test::capture_start();
	test::clear_keys();
	test::type_keys("x\x04");
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_edit, {"edit", "/nul"}), 1);
	EXPECT_EQ(test::captured(), "could not edit /nul: it contains NUL bytes\n");
	EXPECT_EQ(read_string("/nul"), with_nul);
	test::clear_keys();
}

TEST_F(EditSave, Usage)
{
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_edit, {"edit"}), 2);
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_edit, {"edit", "a", "b"}), 2);
	ASSERT_EQ(vexmoor::mkdir("/d", 0), 0);
	test::capture_start();
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_edit, {"edit", "/d"}), 1);
	EXPECT_EQ(test::captured().rfind("could not read /d: ", 0), 0u) << test::captured();
}

} // namespace
