// echo: its options, escapes, the file options' errors; and the escapes of
// echo -e and the prompt on their own, with their bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd_runner.h"
#include "common.h"
#include "console_capture.h"
#include "libbb.h"
#include "shell.h"

// The echo command is run with argument lists, and its status and console text are compared with a
// table. The escape function behind it is then called directly, through a helper that puts a guard
// byte after the buffer. Going direct lets the tests choose the buffer size, which the command
// does not expose, and so check the cut and the closing zero.
TEST_COMMAND(echo);

namespace {

// The args begin with the command's own name, and out has plain line feeds, as captured() gives
// them.
struct echo_case {
	std::vector<std::string> args;
	const char *out;
	int status;
};

TEST(UtilsEcho, OptionsTable)
{
	// A word that is not exactly a known option ends the options and is printed, as is everything
	// after it: "-n -x -n" gives "-x -n". An unknown escape keeps its backslash, while a lone one
	// at the end is dropped.
	const echo_case cases[] = {
		{{"echo"}, "\n", 0},
		{{"echo", "a", "b"}, "a b\n", 0},
		{{"echo", "-n", "a", "b"}, "a b", 0},
		{{"echo", "-x"}, "-x\n", 0},
		{{"echo", "-n", "-x", "-n"}, "-x -n", 0},
		{{"echo", "-nn", "a"}, "-nn a\n", 0},
		{{"echo", "-", "a"}, "- a\n", 0},
		{{"echo", "a", "-n"}, "a -n\n", 0},
		{{"echo", "-e", "a\\tb"}, "a\tb\n", 0},
		{{"echo", "a\\tb"}, "a\\tb\n", 0},
		{{"echo", "-e", "-n", "x\\ny"}, "x\ny", 0},
		{{"echo", "-e", "ab\\"}, "ab\n", 0},
		{{"echo", "-e", "a\\qb"}, "a\\qb\n", 0},
		{{"echo", "-a"}, "option requires an argument -- a\n", 1},
		{{"echo", "-n", "-o"}, "option requires an argument -- o\n", 1},
		{{"echo", "-o", "/nonexistent/file", "x"}, "open: No such file or directory\n", 1},
	};
	for (const echo_case &c : cases) {
		test::capture_start();
		EXPECT_EQ(test::run_cmd(__vexmoor_cmd_echo, c.args), c.status) << testing::PrintToString(c.args);
		EXPECT_EQ(test::captured(), c.out) << testing::PrintToString(c.args);
	}
}

TEST(UtilsEcho, LineEndReachesTheTerminalAsCrLf)
{
	test::capture_start();
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_echo, {"echo", "hi"}), 0);
	// Only the raw capture shows the carriage return; captured() yields "\n" for the same output.
	EXPECT_EQ(test::captured_raw(), "hi\r\n");
}

std::string escapes(const char *src, int destlen = 256)
{
	// One byte more than destlen, filled with '#', so that a write past the bound changes the last
	// byte.
	std::vector<char> dest(destlen + 1, '#');
	EXPECT_EQ(vexmoor::process_escape_sequence(src, dest.data(), destlen), 0);
	EXPECT_EQ(dest[destlen], '#') << "wrote past destlen for " << src;
	return dest.data();
}

TEST(UtilsEscape, Table)
{
	struct {
		const char *src;
		std::string out;
	} cases[] = {
		{"plain", "plain"},
		{"\\\\", "\\"},
		{"\\a\\b\\e\\f\\n\\r\\t", "\a\b\033\f\n\r\t"},
		{"x\\zy", "x\\zy"},
		{"end\\", "end"},
		{"\\w", "/"},
		{"[\\h]", std::string("[") + vexmoor::vexmoor_boardinfo() + "]"},
		{"\\e[1;32mvexmoor@\\h:\\w\\e[0m ",
		 std::string("\033[1;32mvexmoor@") + vexmoor::vexmoor_boardinfo() + ":/\033[0m "},
	};
	for (auto &c : cases)
		EXPECT_EQ(escapes(c.src), c.out) << c.src;
}

TEST(UtilsEscape, OutputIsBoundedAndTerminated)
{
	// destlen counts the closing zero: 4 leaves room for three characters.
	EXPECT_EQ(escapes("abcdef", 4), "abc");
	EXPECT_EQ(escapes("\\h", 5), std::string(vexmoor::vexmoor_boardinfo()).substr(0, 4))
		<< "an inserted text is cut to what fits";
	// The two letters and the zero fill all 3 bytes, so the newline from the escape is dropped.
	EXPECT_EQ(escapes("ab\\n", 3), "ab");
	EXPECT_EQ(escapes("abc", 1), "");
}

} // namespace
