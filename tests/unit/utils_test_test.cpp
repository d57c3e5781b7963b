// test and [: a table of expressions with their results, including the
// ways they differ from a POSIX test that scripts rely on (no precedence,
// unsigned numbers, no arguments is false).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd_runner.h"
#include "console_capture.h"

// One command serves both the "test" and the "[" form, told apart by the first word of the
// argument list. Each row runs one expression and compares the exit status, where 0 means true and
// 1 means false, and also requires that nothing is printed. The only message expected is the one
// for a missing closing bracket, which has a test of its own.
TEST_COMMAND(test);

namespace {

// The args include the command name and, for the bracket form, the closing bracket; why is shown
// when a row fails.
struct test_case {
	std::vector<std::string> args;
	int status;
	const char *why;
};

TEST(UtilsTest, ExpressionTable)
{
	// Terms are joined strictly from left to right. An operator that is not known ends the
	// evaluation with true, even where the part before it was false: in "1 -gt 2 -a x -bad y" the
	// false first half no longer counts. As numbers are unsigned, -1 becomes the largest value and
	// is greater than 5.
	const test_case cases[] = {
		{{"test"}, 1, "no arguments is false"},
		{{"test", "abc"}, 0, "a lone word is true"},
		{{"test", ""}, 0, "fewer than three words are true, even an empty one"},
		{{"test", "a", "b"}, 0, "two words are true"},
		{{"test", "a", "=", "a"}, 0, "equal texts"},
		{{"test", "a", "=", "b"}, 1, "different texts"},
		{{"test", "a", "!=", "b"}, 0, "not equal"},
		{{"test", "a", "!=", "a"}, 1, "not equal, false"},
		{{"test", "1", "-eq", "1"}, 0, "-eq"},
		{{"test", "0x10", "-eq", "16"}, 0, "numbers in base 0"},
		{{"test", "010", "-eq", "8"}, 0, "octal"},
		{{"test", "1", "-ne", "2"}, 0, "-ne"},
		{{"test", "2", "-ge", "2"}, 0, "-ge"},
		{{"test", "1", "-ge", "2"}, 1, "-ge false"},
		{{"test", "3", "-gt", "2"}, 0, "-gt"},
		{{"test", "2", "-le", "2"}, 0, "-le"},
		{{"test", "3", "-le", "2"}, 1, "-le false"},
		{{"test", "1", "-lt", "2"}, 0, "-lt"},
		{{"test", "-1", "-gt", "5"}, 0, "numbers compare unsigned"},
		{{"test", "5", "-lt", "-1"}, 0, "numbers compare unsigned, other side"},
		{{"test", "a", "-foo", "b"}, 0, "an unknown operator ends as true"},
		{{"test", "1", "-gt", "2", "-a", "x", "-bad", "y"}, 0, "an unknown operator ends at once, connective or not"},
		{{"test", "-z", ""}, 0, "-z empty"},
		{{"test", "-z", "x"}, 1, "-z not empty"},
		{{"test", "-z"}, 0, "-z without a word"},
		{{"test", "-n", "x"}, 0, "-n not empty"},
		{{"test", "-n", ""}, 1, "-n empty"},
		{{"test", "-n"}, 1, "-n without a word counts as empty"},
		{{"test", "!", "a", "=", "b"}, 0, "negation"},
		{{"test", "!", "a", "=", "a"}, 1, "negation of true"},
		{{"test", "!"}, 1, "a lone ! negates the true start value"},
		{{"test", "1", "-lt", "2", "-a", "2", "-lt", "1"}, 1, "-a"},
		{{"test", "1", "-lt", "2", "-o", "2", "-lt", "1"}, 0, "-o"},
		{{"test", "1", "-gt", "2", "-o", "2", "-lt", "1"}, 1, "-o of two false"},
		// Left to right: (true -o false) -a false is false; with the usual
		// precedence true -o (false -a false) would be true.
		{{"test", "a", "=", "a", "-o", "a", "=", "b", "-a", "a", "=", "b"}, 1, "no precedence"},
		{{"test", "a", "=", "b", "-a", "a", "=", "b", "-o", "a", "=", "a"}, 0, "left to right"},
		{{"test", "-e", "/nonexistent"}, 1, "-e of a missing path"},
		{{"test", "!", "-e", "/nonexistent"}, 0, "! -e of a missing path"},
		{{"test", "-f", "/nonexistent"}, 1, "-f of a missing path"},
		{{"test", "-d", "/nonexistent"}, 1, "-d of a missing path"},
		{{"test", "-L", "/nonexistent"}, 1, "-L of a missing path"},
		{{"test", "-e"}, 0, "-e without a path leaves the value"},
		{{"test", "a", "=", "b", "-o", "-e"}, 1, "-e without a path keeps false"},
		{{"[", "a", "=", "a", "]"}, 0, "bracket form"},
		{{"[", "a", "=", "b", "]"}, 1, "bracket form false"},
		{{"[", "]"}, 1, "empty brackets are false"},
		{{"[", "-z", "]"}, 0, "the bracket is not the operand of -z"},
		{{"[", "-n", "]"}, 1, "the bracket is not the operand of -n"},
		{{"[", "-e", "]"}, 0, "nor of -e"},
		{{"[", "a", "=", "a", "]x"}, 0, "the last word need only begin with ]"},
	};
	for (const test_case &c : cases) {
		test::capture_start();
		EXPECT_EQ(test::run_cmd(__vexmoor_cmd_test, c.args), c.status) << c.why;
		// Even an unknown operator gives no message, so a script sees nothing but the status.
		EXPECT_EQ(test::captured(), "") << c.why;
	}
}

// The status is 1, the same as for a false expression, so only the message tells the two apart.
TEST(UtilsTest, MissingBracket)
{
	// The element type is written out because nested bare braces would give the loop nothing to
	// deduce it from.
	for (std::vector<std::string> args : {std::vector<std::string>{"[", "a", "=", "a"},
					       std::vector<std::string>{"["}}) {
		test::capture_start();
		EXPECT_EQ(test::run_cmd(__vexmoor_cmd_test, args), 1);
		EXPECT_EQ(test::captured(), "[: missing `]'\n");
	}
}

} // namespace
