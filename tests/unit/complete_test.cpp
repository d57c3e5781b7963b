// Tab completion over a known scene (commands with and without completers,
// files in a ramfs tree, variables, devices with parameters, partitions):
// a table of lines, cursor positions and Tab presses with the text each
// Tab inserts and the listing it prints, through the line editor as a
// user types; and the faults of the common part, the output buffer, the
// caller's line and the names that could drive the terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "command.h"
#include "complete.h"
#include "console_capture.h"
#include "driver.h"
#include "environment.h"
#include "fs_fixture.h"
#include "globalvar.h"
#include "init.h"
#include "param.h"
#include "readline.h"
#include "stringlist.h"

extern "C" const vexmoor::initcall_t __initcall_hist_init2;

namespace {

using namespace vexmoor;

int nothing(int argc, char *argv[])
{
	return 0;
}

// A completer whose candidates come in an order where one that has ended
// stands between others that go on differently.
int unsorted_complete(string_list *sl, char *instr)
{
	for (const char *c : {"abc", "ab", "abd"})
		EXPECT_EQ(string_list_add_asprintf(sl, "%s", c), 0);
	return 0;
}

// A completer that tries to cut the text it is given.
int cutting_complete(string_list *sl, char *instr)
{
	if (*instr)
		instr[0] = 0;
	EXPECT_EQ(string_list_add_asprintf(sl, "%s", "xyz "), 0);
	return 0;
}

constinit const char *help_aliases[] = {"?", nullptr};

// The scene's commands, named as the loader's with the same completers.
command scene_commands[] = {
	{.name = "cd", .cmd = nothing, .usage = "u"},
	{.name = "delpart", .cmd = nothing, .complete = devfs_partition_complete, .usage = "u"},
	{.name = "devinfo", .cmd = nothing, .complete = device_complete, .usage = "u"},
	{.name = "echo", .cmd = nothing, .usage = "u"},
	{.name = "global", .cmd = nothing, .usage = "u"},
	{.name = "help", .aliases = help_aliases, .cmd = nothing, .complete = command_complete,
	 .usage = "u"},
	{.name = "ls", .cmd = nothing, .usage = "u"},
	{.name = "md", .cmd = nothing, .usage = "u"},
	{.name = "memcmp", .cmd = nothing, .usage = "u"},
	{.name = "memcpy", .cmd = nothing, .usage = "u"},
	{.name = "mkdir", .cmd = nothing, .usage = "u"},
	{.name = "pwd", .cmd = nothing, .complete = empty_complete, .usage = "u"},
	{.name = "sleep", .cmd = nothing, .complete = command_var_complete, .usage = "u"},
	{.name = "unsorted", .cmd = nothing, .complete = unsorted_complete, .usage = "u"},
	{.name = "cutter", .cmd = nothing, .complete = cutting_complete, .usage = "u"},
};

const file_operations no_ops = {};

class Complete : public test::fs_test {
protected:
	void SetUp() override
	{
		test::fs_test::SetUp();
		test::use_test_clock();
		__initcall_hist_init2();
		readline_set_completion(complete, complete_reset);

		// The scene's commands alone in the command list; the list of
		// the process comes back in TearDown.
		while (command *c = command_list.pop_front())
			saved_commands.push_back(*c);
		for (command &c : scene_commands)
			EXPECT_EQ(register_command(&c), 0);

		ASSERT_EQ(vexmoor::mkdir("/env", 0), 0);
		ASSERT_EQ(vexmoor::mkdir("/env/bin", 0), 0);
		ASSERT_EQ(vexmoor::mkdir("/env/init", 0), 0);
		ASSERT_EQ(vexmoor::mkdir("/env/data", 0), 0);
		write_string("/env/bin/boot", "boot\n");
		write_string("/env/bin/mtdparts-add", "x\n");
		write_string("/env/config", "x\n");
		write_string("/env/config-board", "x\n");
		ASSERT_EQ(vexmoor::mkdir("/env/bin/subdir", 0), 0);
		ASSERT_EQ(vexmoor::setenv("PATH", "/env/bin"), 0);

		ASSERT_EQ(vexmoor::setenv("cmpvar", "1"), 0);
		ASSERT_EQ(vexmoor::setenv("cmpvan", "2"), 0);

		if (!dev) {
			dev = new device_d{};
			ASSERT_EQ(dev_set_name(dev, "cmpdev"), 0);
			dev->id = DEVICE_ID_SOLE;
			ASSERT_EQ(register_device(dev), 0);
			for (const char *p : {"alpha", "beta", "bootm.image", "bootm.oftree"})
				ASSERT_EQ(dev_add_param(dev, p, nullptr, nullptr, 0), 0);
		}

		const char *names[] = {"cmpdisk0.0", "cmpdisk0.1", "cmpdisk0"};
		for (int i = 0; i < 3; i++) {
			disks[i].ops = &no_ops;
			disks[i].name = names[i];
			disks[i].size = 512;
			// The last is the disk itself, not a partition.
			disks[i].flags = i < 2 ? CDEV_PARTITION : 0;
			add_cdev(&disks[i]);
		}
	}

	void TearDown() override
	{
		EXPECT_EQ(setenv("PATH", nullptr), 0);
		EXPECT_EQ(setenv("cmpvar", nullptr), 0);
		EXPECT_EQ(setenv("cmpvan", nullptr), 0);
		// Alias records are the command list's own; leave them be.
		while (command_list.pop_front())
			;
		while (command *c = saved_commands.pop_front())
			command_list.push_back(*c);
		test::fs_test::TearDown();
	}

	intrusive_list<&command::list> saved_commands;
	cdev disks[3] = {};
	static inline device_d *dev;
};

// Types keys at the line editor's prompt, then Ctrl-C; what the line held
// is taken from the echo of a dumb terminal (backspace, blank, character).
struct typed {
	std::string line;     // the edited line when Ctrl-C came
	std::string printed;  // everything printed, prompt and redraws included
};

typed type_at_prompt(const std::string &keys)
{
	std::vector<char> buf(1024, 'Z');
	test::capture_start();
	test::clear_keys();
	uint64_t t = test::test_clock_ns();
	for (char c : keys + "\r")
		test::type_keys_at(t += 200000, std::string(1, c));
	typed r;
	int n = readline("> ", buf.data(), static_cast<int>(buf.size()));
	EXPECT_GE(n, 0);
	r.line = buf.data();
	r.printed = test::captured();
	return r;
}

const std::string LEFT = "\x1b[D";

struct tab_case {
	const char *line;    // typed before the Tabs
	int lefts;           // cursor moves to the left before the Tabs
	int tabs;
	const char *result;  // the line after the Tabs
	const char *listing; // what the Tabs printed after the line, or null
};

// Lines to Tab at, as a user types them.
const tab_case tab_cases[] = {
	// One command: completed in full with its blank.
	{"hel", 0, 1, "help ", nullptr},
	// Several commands: their common part, and nothing more.
	{"mem", 0, 1, "memc", nullptr},
	{"memc", 0, 1, "memc", nullptr}, // "memcmp " and "memcpy " part at "m" and "p"
	// A second Tab with nothing to insert lists the candidates in columns
	// (the longest plus 4 wide, 80 / (width + 1) of them a row) and
	// the line is drawn again.
	{"memc", 0, 2, "memc", "\nmemcmp     memcpy     \n> memc"},
	// The first of two such Tabs prints nothing.
	{"m", 0, 1, "m", nullptr},
	// Scripts of PATH are commands; a directory in PATH is not.
	{"mtd", 0, 1, "mtdparts-add ", nullptr},
	{"sub", 0, 1, "sub", nullptr},
	// Directories end in "/", files in a blank; an argument is a file.
	{"cd /en", 0, 1, "cd /env/", nullptr},
	{"cd /env/b", 0, 1, "cd /env/bin/", nullptr},
	{"cat /env/bin/bo", 0, 1, "cat /env/bin/boot ", nullptr},
	// The first Tab inserts the common part, the second nothing, the
	// third lists.
	{"cat /env/con", 0, 2, "cat /env/config", nullptr},
	{"cat /env/con", 0, 3, "cat /env/config",
	 "\n/env/config           /env/config-board     \n> cat /env/config"},
	// A path at the start of the line: a file to run.
	{"/env/bin/bo", 0, 1, "/env/bin/boot ", nullptr},
	// The argument of a script run by its path is a file too.
	{"/env/bin/boot /env/con", 0, 1, "/env/bin/boot /env/config", nullptr},
	// Relative to the current directory.
	{"ls en", 0, 1, "ls env/", nullptr},
	// After ";" or "&&" a command again.
	{"ls; ec", 0, 1, "ls; echo ", nullptr},
	{"ls && ec", 0, 1, "ls && echo ", nullptr},
	{"ls;  hel", 0, 1, "ls;  help ", nullptr},
	// The help completer: command names; pwd's offers nothing.
	{"help ec", 0, 1, "help echo ", nullptr},
	{"? ec", 0, 1, "? echo ", nullptr},
	{"pwd /e", 0, 1, "pwd /e", nullptr},
	// devinfo: device names; delpart: partitions only.
	{"devinfo cmpd", 0, 1, "devinfo cmpdev ", nullptr},
	{"delpart cmpd", 0, 1, "delpart cmpdisk0.", nullptr},
	{"delpart cmpd", 0, 3, "delpart cmpdisk0.",
	 "\ncmpdisk0.0     cmpdisk0.1     \n> delpart cmpdisk0."},
	// Variables after "$": variables (in the order they were made) and
	// device parameters, with a blank.
	{"echo $cmpva", 0, 2, "echo $cmpva", "\n$cmpvar     $cmpvan     \n> echo $cmpva"},
	{"echo $cmpvar", 0, 1, "echo $cmpvar ", nullptr},
	{"echo $cmpd", 0, 1, "echo $cmpdev.", nullptr},
	{"echo $cmpdev.b", 0, 1, "echo $cmpdev.b", nullptr},
	{"echo $cmpdev.bootm.o", 0, 1, "echo $cmpdev.bootm.oftree ", nullptr},
	{"echo $cmpdev.", 0, 2, "echo $cmpdev.",
	 "\n$cmpdev.alpha            $cmpdev.beta             $cmpdev.bootm.image \n"
	 "$cmpdev.bootm.oftree     \n> echo $cmpdev."},
	// A completer that asks for variables (sleep) gets them after "$".
	{"sleep $cmpvar", 0, 1, "sleep $cmpvar ", nullptr},
	// At the start of a line, names are assignments: "=".
	{"cmpv", 0, 2, "cmpva", nullptr},
	{"cmpva", 0, 2, "cmpva", "\ncmpvar=    cmpvan=    \n> cmpva"},
	{"cmpdev.al", 0, 1, "cmpdev.alpha=", nullptr},
	// Only the text before the cursor counts; the rest of the line stays.
	{"cat /env/bin/bo tail", 5, 1, "cat /env/bin/boot  tail", nullptr},
	{"hel; ls", 4, 1, "help ; ls", nullptr},
	// Nothing matches: nothing happens, however often.
	{"zzz", 0, 3, "zzz", nullptr},
};

TEST_F(Complete, TabTable)
{
	for (const tab_case &c : tab_cases) {
		std::string keys = c.line;
		for (int i = 0; i < c.lefts; i++)
			keys += LEFT;
		keys += std::string(c.tabs, '\t');
		typed r = type_at_prompt(keys);
		EXPECT_EQ(r.line, c.result) << "line " << testing::PrintToString(c.line) << ", "
					    << c.tabs << " Tab(s)";

		// What came after the typed line: the listing and the redrawn
		// line, or nothing but the inserted text's echo.
		std::string before = std::string("> ") + c.line;
		ASSERT_EQ(r.printed.rfind(before, 0), 0u) << r.printed;
		std::string after = r.printed.substr(before.size());
		size_t nl = after.find('\n');
		std::string listing = nl == std::string::npos ? "" : after.substr(nl);
		// The redrawn line ends the listing; the final Enter's line end
		// follows it.
		if (!listing.empty() && listing.size() >= 1 && listing.back() == '\n')
			listing.pop_back();
		if (c.listing) {
			// The redraw puts the cursor back with backspaces when it
			// was not at the end.
			size_t cut = listing.find('\b');
			EXPECT_EQ(listing.substr(0, cut), c.listing)
				<< "line " << testing::PrintToString(c.line);
		} else {
			EXPECT_EQ(listing, "") << "line " << testing::PrintToString(c.line);
		}
	}
}

// PATH of several directories, with empty elements and one that is not
// there: the scripts of each directory are commands, a name in two of them
// is offered once, the listing is sorted; without PATH only the built-in
// commands complete.
TEST_F(Complete, PathOfSeveralDirectories)
{
	write_string("/env/init/mtdtool", "x\n");
	write_string("/env/init/mtdparts-add", "x\n");
	ASSERT_EQ(vexmoor::mkdir("/env/init/mtddir", 0), 0);
	ASSERT_EQ(vexmoor::setenv("PATH", ":/nodir::/env/init:/env/bin:"), 0);

	struct {
		const char *keys;
		const char *line;
		const char *printed;
	} const cases[] = {
		{"mtdt\t", "mtdtool ", "> mtdtool "},
		{"mtd\t", "mtd", "> mtd"},
		{"mtd\t\t", "mtd", "> mtd\nmtdparts-add     mtdtool          \n> mtd"},
		{"mtdd\t\t", "mtdd", "> mtdd"},
	};
	for (const auto &c : cases) {
		typed r = type_at_prompt(c.keys);
		EXPECT_EQ(r.line, c.line) << testing::PrintToString(c.keys);
		EXPECT_EQ(r.printed, std::string(c.printed) + "\n") << testing::PrintToString(c.keys);
	}

	ASSERT_EQ(vexmoor::setenv("PATH", nullptr), 0);
	typed r = type_at_prompt("mtd\t\t");
	EXPECT_EQ(r.line, "mtd") << "no PATH: no scripts as commands";
	EXPECT_EQ(r.printed, "> mtd\n");
}

TEST_F(Complete, EchoGlobalTabTabTab)
{
	// The global variables are parameters of the device "global".
	// Two whose names part at once after "global.".
	(void)globalvar_add_simple("xcmpglob");
	(void)globalvar_add_simple("ycmpglob");
	ASSERT_NE(get_param_by_name(&global_device, "xcmpglob"), nullptr);
	ASSERT_NE(get_param_by_name(&global_device, "ycmpglob"), nullptr);

	// First Tab: the part all of global's parameters share; second: nothing
	// to insert, nothing printed; third: the listing, each "$global."
	// name with a blank, and the line again.
	typed one = type_at_prompt("echo $glo\t");
	EXPECT_EQ(one.line, "echo $global.");
	typed two = type_at_prompt("echo $glo\t\t");
	EXPECT_EQ(two.line, "echo $global.");
	EXPECT_EQ(two.printed.find('\n'), two.printed.size() - 1) << "the second Tab printed a list";
	typed three = type_at_prompt("echo $glo\t\t\t");
	EXPECT_EQ(three.line, "echo $global.");
	EXPECT_NE(three.printed.find("$global.xcmpglob "), std::string::npos) << three.printed;
	EXPECT_NE(three.printed.find("$global.ycmpglob "), std::string::npos) << three.printed;
	EXPECT_NE(three.printed.find("\n> echo $global."), std::string::npos) << three.printed;

	// At the start of a line "glo" is the command global, and the
	// parameters of global as assignments: their common part is "bal".
	typed start = type_at_prompt("glo\t\t\t");
	EXPECT_EQ(start.line, "global");
	EXPECT_NE(start.printed.find("global.xcmpglob="), std::string::npos) << start.printed;
	EXPECT_NE(start.printed.find("global "), std::string::npos) << start.printed;
}

// Calls complete() as the line editor does; returns what it offers to
// insert and whether it listed.
std::pair<std::string, int> complete_text(const char *text)
{
	std::vector<char> line(text, text + std::string(text).size() + 1);
	char *out = nullptr;
	int listed = complete(line.data(), &out);
	return {out ? out : "(null)", listed};
}

TEST_F(Complete, CommonPartIsAPartOfEveryCandidateInAnyOrder)
{
	// "abc", "ab", "abd": after "ab" the second has ended. Walking on past
	// it would insert the "c" that "abd" does not have.
	complete_reset();
	EXPECT_EQ(complete_text("unsorted a").first, "b");
	EXPECT_EQ(complete_text("unsorted ab").first, "");
}

TEST_F(Complete, TheLineGivenIsNotChanged)
{
	for (const char *text : {"cat /env/bin/bo", "cd /env/", "/env/bin/bo", "cutter abc",
				 "echo $cmpdev.al", "ls; /env/con"}) {
		std::string before = text;
		std::vector<char> line(before.begin(), before.end());
		line.push_back(0);
		char *out = nullptr;
		complete_reset();
		complete(line.data(), &out);
		EXPECT_EQ(std::string(line.data()), before) << "completion cut the line it was given";
	}
	// The completer got a copy: what it did to it did not reach the line.
	EXPECT_EQ(complete_text("cutter abc").first, "");
	EXPECT_EQ(complete_text("cutter ").first, "xyz ");
}

TEST_F(Complete, ContinuationLongerThanTheOutputIsNotInserted)
{
	ASSERT_EQ(vexmoor::mkdir("/l", 0), 0);
	// 255 characters and the blank: 256 to insert, one more than the
	// output holds with its terminator.
	std::string name(255, 'n');
	write_string(("/l/" + name).c_str(), "x");
	EXPECT_EQ(complete_text("cat /l/").first, "") << "a continuation that does not fit";
	// 254 of them fit, the blank included.
	EXPECT_EQ(complete_text("cat /l/n").first, name.substr(1) + " ");
}

TEST_F(Complete, FilesOfThe1023CharacterLimit)
{
	// A path of more than 1023 characters is not completed; one at the
	// limit is.
	std::string dir = "/";
	while (dir.size() < 1000) {
		dir += std::string(200, 'd') + "/";
		ASSERT_EQ(vexmoor::mkdir(dir.c_str(), 0), 0);
	}
	std::string file = dir + std::string(1023 - dir.size(), 'f');
	write_string(file.c_str(), "x");
	std::string longer = dir + std::string(1024 - dir.size(), 'g');
	write_string(longer.c_str(), "x");
	EXPECT_EQ(complete_text(("cat " + dir + "f").c_str()).first,
		  file.substr(dir.size() + 1) + " ");
	EXPECT_EQ(complete_text(("cat " + dir + "g").c_str()).first, "");
}

TEST_F(Complete, NamesWithControlCharactersAreEscapedInListings)
{
	ASSERT_EQ(vexmoor::mkdir("/t", 0), 0);
	write_string("/t/e\x1b[2Jx", "x");
	write_string("/t/e\x07zz", "x");
	typed r = type_at_prompt("cat /t/\t\t\t");
	EXPECT_EQ(r.printed.find('\x1b'), std::string::npos) << "an ESC from a name reached the terminal";
	EXPECT_EQ(r.printed.find('\x07'), std::string::npos) << "a bell from a name reached the terminal";
	EXPECT_NE(r.printed.find("/t/e\\x1b[2Jx "), std::string::npos) << r.printed;
	EXPECT_NE(r.printed.find("/t/e\\x07zz "), std::string::npos) << r.printed;
	EXPECT_EQ(r.line, "cat /t/e");

	// A single such name is completed up to its control character only.
	ASSERT_EQ(vexmoor::unlink("/t/e\x07zz"), 0);
	typed one = type_at_prompt("cat /t/\t");
	EXPECT_EQ(one.line, "cat /t/e");
	EXPECT_EQ(one.printed.find('\x1b'), std::string::npos);
}

TEST_F(Complete, NoCompleterNoInsertion)
{
	readline_set_completion(nullptr, nullptr);
	typed r = type_at_prompt("hel\t");
	EXPECT_EQ(r.line, "hel");
	readline_set_completion(complete, complete_reset);
}

} // namespace
