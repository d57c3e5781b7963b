// The path, transfer and progress helpers of the file commands:
// concat_path_file, last_char_is, safe_strncpy, simple_itoa, find_execable,
// make_directory, read_full, write_full and the progress bar.
#include "filecmd_fixture.h"

#include <random>

#include "environment.h"
#include "libbb.h"
#include "libfile.h"
#include "malloc.h"
#include "progress.h"
#include "shell.h"

namespace {

// Copies the string and releases the original with the loader's own free, so that a case can
// compare by value without a leak. A null result becomes "(null)", which lets a table expect a
// failed lookup in the same column as a path.
std::string take(char *s)
{
	if (!s)
		return "(null)";
	std::string r = s;
	vexmoor::free(s);
	return r;
}

TEST(FilecmdPaths, ConcatPathFile)
{
	struct {
		const char *path;
		const char *file;
		const char *expect;
	} cases[] = {
		{"/a/", "/b", "/a/b"}, {nullptr, "b", "/b"}, {"a", "b", "a/b"}, {"", "b", "/b"},
		{"/", "//b", "/b"},    {"a", "", "a/"},     {"/a//", "b/c", "/a//b/c"},
	};
	// One slash at the end of the path is merged, but all leading slashes of the file are: "/a//"
	// with "b/c" keeps one of its two and gives "/a//b/c", while "/" with "//b" gives "/b". A null
	// path counts as an empty one.
	for (auto &c : cases)
		EXPECT_EQ(take(vexmoor::concat_path_file(c.path, c.file)), c.expect) << c.file;
	// Only the exact names "." and ".." are turned away with a null; "..." is an ordinary name and
	// is joined.
	EXPECT_EQ(take(vexmoor::concat_subpath_file("/a", ".")), "(null)");
	EXPECT_EQ(take(vexmoor::concat_subpath_file("/a", "..")), "(null)");
	EXPECT_EQ(take(vexmoor::concat_subpath_file("/a", "...")), "/a/...");
}

TEST(FilecmdPaths, StringHelpers)
{
	const char s[] = "abc";
	EXPECT_EQ(vexmoor::last_char_is(s, 'c'), s + 2);
	EXPECT_EQ(vexmoor::last_char_is(s, 'b'), nullptr);
	// An empty string has no last character, so even a search for 0 must not match the terminator.
	EXPECT_EQ(vexmoor::last_char_is("", 0), nullptr);
	EXPECT_EQ(vexmoor::last_char_is(nullptr, 'c'), nullptr);

	char buf[8] = "zzzzzzz";
	// The size counts the terminator: 3 leaves room for "ab" and the NUL in buf[2]. The 'z' in
	// buf[3] shows that nothing is written past the size.
	EXPECT_STREQ(vexmoor::safe_strncpy(buf, "abcdef", 3), "ab");
	EXPECT_EQ(buf[3], 'z');
	EXPECT_STREQ(vexmoor::safe_strncpy(buf, "x", 8), "x");
	buf[0] = 'q';
	vexmoor::safe_strncpy(buf, "abc", 0);
	EXPECT_EQ(buf[0], 'q') << "a size of 0 writes nothing";
	EXPECT_STREQ(vexmoor::safe_strncpy(buf, "abc", 1), "");

	std::mt19937 rng(7);
	for (int i = 0; i < 1000; i++) {
		// The first three rounds take the borders 0, 9 and the largest 32-bit value; the rest come
		// from a fixed seed, so a failure can be repeated.
		unsigned v = i < 3 ? std::vector<unsigned>{0u, 9u, 4294967295u}[i] : static_cast<unsigned>(rng());
		EXPECT_EQ(std::string(vexmoor::simple_itoa(v)), std::to_string(v));
	}
}

class FilecmdPathsFs : public test::filecmd_test {};

TEST_F(FilecmdPathsFs, FindExecable)
{
	ASSERT_EQ(vexmoor::make_directory("/bin"), 0);
	// A directory with the name that is searched for: the first case must pass over it and go on
	// to /bin.
	ASSERT_EQ(vexmoor::make_directory("/usr/bin/tool"), 0);
	ASSERT_EQ(vexmoor::make_directory("/sbin"), 0);
	write_string("/bin/tool", "echo");
	write_string("/bin/other", "echo");
	// The search accepts a link to a file and returns the link's own path, not /bin/other.
	ASSERT_EQ(vexmoor::symlink("/bin/other", "/sbin/linked"), 0);

	struct {
		const char *path;
		const char *name;
		const char *expect;
	} cases[] = {
		// A directory of the name does not count; empty elements are skipped.
		{"/usr/bin::/bin", "tool", "/bin/tool"},
		{":/bin:", "other", "/bin/other"},
		{"/sbin:/bin", "linked", "/sbin/linked"},
		{"/usr/bin", "tool", "(null)"},
		{"/bin", "nothing", "(null)"},
		{"", "tool", "(null)"},
		{"/bin/", "tool", "/bin/tool"},
	};
	for (auto &c : cases) {
		// PATH has to be set before each lookup, as the search takes its directories from it.
		EXPECT_EQ(vexmoor::setenv("PATH", c.path), 0);
		EXPECT_EQ(take(vexmoor::find_execable(c.name)), c.expect) << c.path << " " << c.name;
	}
	EXPECT_EQ(vexmoor::setenv("PATH", nullptr), 0);
	EXPECT_EQ(take(vexmoor::find_execable("tool")), "(null)");
	EXPECT_EQ(vexmoor::execable_file("/bin/tool"), 1);
	EXPECT_EQ(vexmoor::execable_file("/bin"), 0);
	EXPECT_EQ(vexmoor::execable_file("/nope"), 0);
}

TEST_F(FilecmdPathsFs, MakeDirectory)
{
	EXPECT_EQ(vexmoor::make_directory("/a/b/c"), 0);
	EXPECT_TRUE(exists("/a/b/c"));
	// A directory that is already there is a success, so a caller need not test for it first.
	EXPECT_EQ(vexmoor::make_directory("/a/b/c"), 0);
	EXPECT_EQ(vexmoor::make_directory("//x//y/"), 0);
	EXPECT_TRUE(exists("/x/y"));
	ASSERT_EQ(vexmoor::chdir("/a"), 0);
	EXPECT_EQ(vexmoor::make_directory("r/s"), 0);
	EXPECT_TRUE(exists("/a/r/s"));

	write_string("/f", "");
	// Cleared first, so that the ENOTDIR found below must come from this call: the result is the
	// negative code, errno the positive one.
	vexmoor::errno_value = 0;
	EXPECT_EQ(vexmoor::make_directory("/f/g/h"), -ENOTDIR);
	EXPECT_EQ(vexmoor::errno_value, ENOTDIR);
	EXPECT_FALSE(exists("/f/g"));
}

TEST_F(FilecmdPathsFs, ReadAndWriteFull)
{
	test::ram_dev &dev = add_ram_dev("tdev", 10);
	// Each driver call now moves at most 3 bytes, so 8 bytes take 3 + 3 + 2 and the full helpers
	// have to loop.
	dev.chunk = 3;
	int fd = vexmoor::open("/dev/tdev", O_RDWR);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(vexmoor::write_full(fd, "abcdefgh", 8), 8) << "three calls of at most 3 bytes";
	EXPECT_EQ(std::string(dev.bytes.begin(), dev.bytes.begin() + 8), "abcdefgh");
	// The device ends after 2 more bytes: the error of the next write is
	// given at once.
	EXPECT_EQ(vexmoor::write_full(fd, "ijkl", 4), -ENOSPC);

	char buf[16] = {};
	// The writes left the position at 10, the end of the device; without the seek there would be
	// nothing to read.
	ASSERT_EQ(vexmoor::lseek(fd, 0, SEEK_SET), 0);
	EXPECT_EQ(vexmoor::read_full(fd, buf, 8), 8);
	EXPECT_EQ(std::string(buf, 8), "abcdefgh");
	// Up to the end of the file: the total so far.
	EXPECT_EQ(vexmoor::read_full(fd, buf, 16), 2);
	EXPECT_EQ(std::string(buf, 2), "ij");

	dev.fail_read = true;
	dev.fail_write = true;
	ASSERT_EQ(vexmoor::lseek(fd, 0, SEEK_SET), 0);
	EXPECT_EQ(vexmoor::read_full(fd, buf, 4), -EIO);
	EXPECT_EQ(vexmoor::write_full(fd, "ab", 2), -EIO);
	EXPECT_EQ(vexmoor::close(fd), 0);
}

TEST(FilecmdPaths, ProgressBar)
{
	test::capture_start();
	vexmoor::init_progression_bar(0);
	// Five calls are one more than the four shapes of the spinner, so the first shape has to come
	// round again.
	for (int i = 0; i < 5; i++)
		vexmoor::show_progress(-1);
	EXPECT_EQ(test::captured_raw(), "\t\\\b|\b/\b-\b\\\b");

	// Without a maximum the value is the number of marks; 65 a line.
	test::capture_start();
	vexmoor::init_progression_bar(0);
	vexmoor::show_progress(100);
	// The value is a total, not a step: 40 marks are added to the 100, 30 to fill the second line
	// and 10 on the third. The 20 after it is below what is drawn and adds nothing.
	vexmoor::show_progress(140);
	vexmoor::show_progress(20);
	EXPECT_EQ(test::captured(), "\t" + std::string(65, '#') + "\n\t" + std::string(65, '#') + "\n\t" +
					    std::string(10, '#'));

	// With one, the value is scaled to 65 marks.
	test::capture_start();
	vexmoor::init_progression_bar(1000);
	// 500 * 65 / 1000 is 32.5, cut to 32 marks. The capture still holds the empty frame that was
	// drawn at the start.
	vexmoor::show_progress(500);
	EXPECT_EQ(test::captured(), "\t[" + std::string(65, ' ') + "]\t[" + std::string(32, '#'));
	vexmoor::show_progress(1000);
	EXPECT_EQ(test::captured(), "\t[" + std::string(65, ' ') + "]\t[" + std::string(65, '#'));
}

} // namespace
