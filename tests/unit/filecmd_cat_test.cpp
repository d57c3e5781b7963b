// cat over a RAM file system: the bytes it shows, several files, Ctrl-C,
// and its failures (a read error is one).
#include "filecmd_fixture.h"

// Each test fills the RAM tree, runs cat through run_captured and compares exit status and console
// text as one cmd_result. The cases fix how unprintable bytes appear, that the first file to fail
// ends the command with status 1, and that a command cut short leaves no open file at descriptor
// 3.
TEST_COMMAND(cat);

namespace {

using test::cmd_result;
using test::run_captured;

class FilecmdCat : public test::filecmd_test {};

TEST_F(FilecmdCat, Table)
{
	write_string("/crlf", "a\r\n");
	// The bytes hold a NUL, so the length 10 is given; a plain literal would stop after y. NUL,
	// 0x7f and 0x80 come out as dots, while the tab passes unchanged.
	write_string("/bytes", std::string("x\ty\0z\x7f\x80~ !", 10));
	write_string("/empty", "");
	write_string("/one", "one\n");

	struct {
		std::vector<std::string> args;
		cmd_result expect;
	} cases[] = {
		{{"cat", "/crlf"}, {0, "a.\n"}},
		{{"cat", "/bytes"}, {0, "x\ty.z..~ !"}},
		{{"cat", "/empty"}, {0, ""}},
		{{"cat", "/one", "/crlf", "/one"}, {0, "one\na.\none\n"}},
		{{"cat", "/one", "/nope", "/one"}, {1, "one\ncould not open /nope: No such file or directory\n"}},
	};
	for (auto &c : cases)
		EXPECT_EQ(run_captured(__vexmoor_cmd_cat, c.args), c.expect) << c.args[1];

	// No file is a usage error, not a missing file.
	EXPECT_EQ(run_captured(__vexmoor_cmd_cat, {"cat"}), (cmd_result{2, ""}));
}

TEST_F(FilecmdCat, BlocksOfALongFile)
{
	std::string text;
	for (int i = 0; i < 300; i++)
		text += "line " + std::to_string(i) + "\n";
	write_string("/long", text);
	EXPECT_EQ(run_captured(__vexmoor_cmd_cat, {"cat", "/long"}), (cmd_result{0, text}));
}

TEST_F(FilecmdCat, ReadErrorFails)
{
	test::ram_dev &dev = add_ram_dev("tdev", 4);
	dev.fail_read = true;
	write_string("/one", "one\n");
	EXPECT_EQ(run_captured(__vexmoor_cmd_cat, {"cat", "/dev/tdev", "/one"}),
		  (cmd_result{1, "read: I/O error\n"}));
	EXPECT_EQ(vexmoor::fd_to_file(3), nullptr) << "the file is closed again";
}

TEST_F(FilecmdCat, CtrlCStopsAfterABlock)
{
	write_string("/long", std::string(3000, 'k'));
	test::clear_keys();
	test::use_test_clock();
	// Ctrl-C waits before cat starts, yet one block of 1024 of the 3000 bytes still appears, and
	// the second /long is not begun.
	test::type_keys("\x03");
	cmd_result r = run_captured(__vexmoor_cmd_cat, {"cat", "/long", "/long"});
	test::clear_keys();
	EXPECT_EQ(r, (cmd_result{1, std::string(1024, 'k')}));
	EXPECT_EQ(vexmoor::fd_to_file(3), nullptr);
}

} // namespace
