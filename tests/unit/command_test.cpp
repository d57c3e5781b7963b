// The command list: sorted insertion, alias records, dispatch and the
// usage-error path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command.h"
#include "console_capture.h"
#include "getopt.h"
#include "string.h"

namespace {

using namespace vexmoor;

// Registers four small commands in the shared command list, then checks its order, the record made
// for an alias, dispatch by name and the text printed on errors. The handlers answer through
// last_argc or their return value, and one of them dispatches a second command halfway through its
// own option parsing. The list outlives each test, so every test calls register_once() before it
// looks up or runs a command.
int last_argc;

int cmd_record(int argc, char *argv[])
{
	last_argc = argc;
	return 0;
}

int cmd_usage_error(int, char *[])
{
	return COMMAND_ERROR_USAGE;
}

// Parses options itself and runs a nested command in the middle: the outer
// parser state must survive.
int cmd_nested(int argc, char *argv[])
{
	int opt = getopt(argc, argv, "ab");
	EXPECT_EQ(opt, 'a');
	// Handlers take char *argv[], so the words are writable arrays, not string literals, and a
	// null follows the last one.
	char inner_name[] = "tcmd_zeta";
	char inner_opt[] = "-q";
	char *inner[] = {inner_name, inner_opt, nullptr};
	EXPECT_EQ(execute_command(2, inner), 0);
	// Gives 'b' only if the parser still stands behind "-a"; a state started afresh by the inner
	// dispatch would give 'a' again.
	opt = getopt(argc, argv, "ab");
	EXPECT_EQ(opt, 'b');
	return 0;
}

// The null entry marks the end, as the record carries no count of its aliases.
const char *zeta_aliases[] = {"tcmd_alpha_alias", nullptr};

command zeta = {.name = "tcmd_zeta", .aliases = zeta_aliases, .cmd = cmd_record, .usage = "z"};
command mid = {.name = "tcmd_mid", .cmd = cmd_usage_error, .usage = "m", .help = "Usage: tcmd_mid\n"};
command nohelp = {.name = "tcmd_nohelp", .cmd = cmd_usage_error};
command nested = {.name = "tcmd_nested", .cmd = cmd_nested};

void register_once()
{
	static bool done = false;
	// Whichever test runs first does the registering, so each also works alone or in another
	// order.
	if (done)
		return;
	EXPECT_EQ(register_command(&zeta), 0);
	EXPECT_EQ(register_command(&mid), 0);
	EXPECT_EQ(register_command(&nohelp), 0);
	EXPECT_EQ(register_command(&nested), 0);
	done = true;
}

TEST(Command, ListIsSortedWithAliasRecords)
{
	register_once();
	std::vector<std::string> names;
	for (command &c : command_list)
		names.push_back(c.name);
	EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

	command *alias = find_cmd("tcmd_alpha_alias");
	ASSERT_NE(alias, nullptr);
	EXPECT_STREQ(alias->usage, "alias for tcmd_zeta");
	EXPECT_EQ(alias->cmd, cmd_record);
	EXPECT_EQ(alias->aliases, nullptr);
	EXPECT_EQ(find_cmd("tcmd_zet"), nullptr) << "names are compared exactly";
}

TEST(Command, DispatchAndErrors)
{
	register_once();
	char name[] = "tcmd_alpha_alias";
	char arg[] = "x";
	char *argv[] = {name, arg, nullptr};
	EXPECT_EQ(execute_command(2, argv), 0);
	EXPECT_EQ(last_argc, 2);

	test::capture_start();
	char unknown[] = "tcmd_unknown";
	char *argv2[] = {unknown, nullptr};
	EXPECT_EQ(execute_command(1, argv2), 1);
	EXPECT_EQ(test::captured(), "Unknown command 'tcmd_unknown' - try 'help'\n");

	test::capture_start();
	char midname[] = "tcmd_mid";
	char *argv3[] = {midname, nullptr};
	EXPECT_EQ(execute_command(1, argv3), 1) << "a usage error becomes failure";
	// One newline belongs to the help text, the second is added when it is printed.
	EXPECT_EQ(test::captured(), "Usage: tcmd_mid\n\n");

	test::capture_start();
	char nohelpname[] = "tcmd_nohelp";
	char *argv4[] = {nohelpname, nullptr};
	EXPECT_EQ(execute_command(1, argv4), 1);
	EXPECT_EQ(test::captured(), "tcmd_nohelp - No help available.\n\n");
}

TEST(Command, NestedCommandKeepsTheCallersParserState)
{
	register_once();
	char name[] = "tcmd_nested";
	char a[] = "-a";
	char b[] = "-b";
	char *argv[] = {name, a, b, nullptr};
	EXPECT_EQ(execute_command(3, argv), 0);
}

} // namespace
