// cp and copy_file over a RAM file system: onto files, into directories,
// onto a device, with the progress bar, and their failures.
#include "filecmd_fixture.h"

TEST_COMMAND(cp);

namespace {

using test::cmd_result;
using test::run_captured;

class FilecmdCp : public test::filecmd_test {
protected:
	void SetUp() override
	{
		filecmd_test::SetUp();
		ASSERT_EQ(vexmoor::mkdir("/dir", 0), 0);
		write_string("/ten", "0123456789");
		write_string("/twenty", "abcdefghijklmnopqrst");
	}
};

TEST_F(FilecmdCp, Table)
{
	struct {
		std::vector<std::string> args;
		cmd_result expect;
	} cases[] = {
		{{"cp"}, {2, ""}},
		{{"cp", "/ten"}, {2, ""}},
		{{"cp", "-v"}, {2, ""}},
		{{"cp", "/ten", "/twenty", "/new"}, {1, "cp: target `/new' is not a directory\n"}},
		{{"cp", "/ten", "/twenty", "/ten"}, {1, "cp: target `/ten' is not a directory\n"}},
		{{"cp", "/nope", "/x"}, {1, "could not open /nope: No such file or directory\n"}},
		{{"cp", "/ten", "/nodir/x"}, {1, "could not open /nodir/x: No such file or directory\n"}},
		{{"cp", "/dir", "/x"}, {1, "could not open /dir: Is a directory\n"}},
	};
	for (auto &c : cases)
		EXPECT_EQ(run_captured(__vexmoor_cmd_cp, c.args), c.expect) << c.args.size();
	EXPECT_FALSE(exists("/new"));
	EXPECT_FALSE(exists("/x"));
}

TEST_F(FilecmdCp, Copies)
{
	EXPECT_EQ(run_captured(__vexmoor_cmd_cp, {"cp", "/ten", "/copy"}), (cmd_result{0, ""}));
	EXPECT_EQ(read_string("/copy"), "0123456789");

	// The stale tail of a longer file is not left behind the copy.
	EXPECT_EQ(run_captured(__vexmoor_cmd_cp, {"cp", "/ten", "/twenty"}), (cmd_result{0, ""}));
	EXPECT_EQ(read_string("/twenty"), "0123456789");

	EXPECT_EQ(run_captured(__vexmoor_cmd_cp, {"cp", "/ten", "/dir"}), (cmd_result{0, ""}));
	EXPECT_EQ(read_string("/dir/ten"), "0123456789");
	EXPECT_EQ(run_captured(__vexmoor_cmd_cp, {"cp", "/copy", "/twenty", "/dir/"}), (cmd_result{0, ""}));
	EXPECT_EQ(read_string("/dir/copy"), "0123456789");
	EXPECT_EQ(read_string("/dir/twenty"), "0123456789");

	// Blocks of 4096 bytes and a part block.
	std::string big;
	for (int i = 0; i < 10000; i++)
		big += static_cast<char>('a' + i % 26);
	write_string("/big", big);
	EXPECT_EQ(run_captured(__vexmoor_cmd_cp, {"cp", "/big", "/big2"}).status, 0);
	EXPECT_EQ(read_string("/big2"), big);
}

TEST_F(FilecmdCp, OntoADeviceWritesOverItsStart)
{
	test::ram_dev &dev = add_ram_dev("tdev", 16);
	std::fill(dev.bytes.begin(), dev.bytes.end(), 'z');
	EXPECT_EQ(run_captured(__vexmoor_cmd_cp, {"cp", "/ten", "/dev/tdev"}), (cmd_result{0, ""}));
	EXPECT_EQ(std::string(dev.bytes.begin(), dev.bytes.end()), "0123456789zzzzzz");

	// A device that takes a few bytes at a time still gets everything.
	dev.chunk = 3;
	std::fill(dev.bytes.begin(), dev.bytes.end(), 'z');
	EXPECT_EQ(run_captured(__vexmoor_cmd_cp, {"cp", "/ten", "/dev/tdev"}).status, 0);
	EXPECT_EQ(std::string(dev.bytes.begin(), dev.bytes.end()), "0123456789zzzzzz");

	// And back: the whole device into a file.
	EXPECT_EQ(run_captured(__vexmoor_cmd_cp, {"cp", "/dev/tdev", "/fromdev"}).status, 0);
	EXPECT_EQ(read_string("/fromdev"), "0123456789zzzzzz");
}

TEST_F(FilecmdCp, Failures)
{
	test::ram_dev &dev = add_ram_dev("tdev", 16);
	dev.fail_read = true;
	EXPECT_EQ(run_captured(__vexmoor_cmd_cp, {"cp", "/dev/tdev", "/out"}),
		  (cmd_result{1, "read: I/O error\n"}));
	dev.fail_read = false;
	dev.fail_write = true;
	EXPECT_EQ(run_captured(__vexmoor_cmd_cp, {"cp", "/ten", "/dev/tdev"}),
		  (cmd_result{1, "write: I/O error\n"}));

	// The first failing copy ends the command; the copies before it stay.
	EXPECT_EQ(run_captured(__vexmoor_cmd_cp, {"cp", "/ten", "/nope", "/twenty", "/dir"}),
		  (cmd_result{1, "could not open /nope: No such file or directory\n"}));
	EXPECT_TRUE(exists("/dir/ten"));
	EXPECT_FALSE(exists("/dir/twenty"));
}

TEST_F(FilecmdCp, ProgressBar)
{
	write_string("/five", std::string(5000, 'q'));
	test::capture_start();
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_cp, {"cp", "-v", "/five", "/out"}), 0);
	// The empty bar, back to its start, then the marks of 4096 and of all
	// 5000 bytes.
	EXPECT_EQ(test::captured(), "\t[" + std::string(65, ' ') + "]\t[" + std::string(65, '#') + "\n");
	EXPECT_EQ(test::captured_raw().rfind("\t[" + std::string(65, ' ') + "]\r\t[#", 0), 0u)
		<< "a carriage return goes back to the bar's start";
	EXPECT_EQ(read_string("/out"), std::string(5000, 'q'));
}

} // namespace
