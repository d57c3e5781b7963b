// The line editor fed with keys as a terminal sends them: the edited line,
// what a dumb terminal shows after the echo, the bell, and the history ring
// with its bounded copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cmd_runner.h"
#include "console_capture.h"
#include "environment.h"
#include "init.h"
#include "readline.h"
#include "stdio.h"

extern "C" const vexmoor::initcall_t __initcall_hist_init2;
TEST_COMMAND(readline);

namespace {

using namespace vexmoor;

// What a terminal that knows only backspace shows: the last line of the
// screen, where the cursor stands on it, and how often it rang.
struct screen {
	std::vector<std::string> lines{""};
	size_t col = 0;
	int bells = 0;

	void feed(const std::string &out)
	{
		for (char c : out) {
			std::string &l = lines.back();
			switch (c) {
			case '\b':
				if (col)
					col--;
				break;
			case '\r':
				col = 0;
				break;
			case '\n':
				lines.emplace_back();
				col = 0;
				break;
			case 7:
				bells++;
				break;
			default:
				if (l.size() <= col)
					l.resize(col + 1, ' ');
				l[col++] = c;
				break;
			}
		}
	}

	// The line with its trailing blanks, which erased text leaves, removed.
	static std::string trimmed(std::string s)
	{
		s.erase(s.find_last_not_of(' ') + 1);
		return s;
	}
};

struct edit_result {
	int ret;
	std::string line;
	std::string echo;
	screen scr;
};

const char prompt[] = "ed> ";

edit_result edit(const std::string &keys, int len = 1024)
{
	std::vector<char> buf(len, 'Z');
	test::capture_start();
	test::clear_keys();
	// Keys as a person types them: far enough apart that the console's
	// input ring never has to hold more than a few.
	uint64_t t = test::test_clock_ns();
	for (char c : keys)
		test::type_keys_at(t += 200000, std::string(1, c));
	edit_result r;
	r.ret = readline(prompt, buf.data(), len);
	r.line = buf.data();
	r.echo = test::captured();
	r.scr.feed(r.echo);
	EXPECT_EQ(test::keys_left(), 0u) << "the editor stopped before the last key";
	return r;
}

class Readline : public ::testing::Test {
protected:
	void SetUp() override
	{
		test::use_test_clock();
		__initcall_hist_init2();
	}
};

// What the terminal shows of a line still being edited: the keys are
// followed by Ctrl-C, which leaves the screen as it was.
void expect_screen_matches(const std::string &keys, const std::string &line, size_t cursor)
{
	edit_result r = edit(keys + "\x03");
	ASSERT_EQ(r.ret, -1);
	EXPECT_EQ(screen::trimmed(r.scr.lines.back()), screen::trimmed(prompt + line))
		<< "keys " << testing::PrintToString(keys);
	EXPECT_EQ(r.scr.col, sizeof(prompt) - 1 + cursor) << "keys " << testing::PrintToString(keys);
}

const std::string LEFT = "\x1b[D";
const std::string RIGHT = "\x1b[C";
const std::string UP = "\x1b[A";
const std::string DOWN = "\x1b[B";
const std::string HOME = "\x1b[H";
const std::string END = "\x1b[F";
const std::string DEL = "\x1b[3~";
const std::string INS = "\x1b[2~";

struct key_case {
	const char *name;
	std::string keys;
	const char *line;
	int bells;
};

TEST_F(Readline, EditingKeysTable)
{
	const key_case cases[] = {
		{"plain", "abc\r", "abc", 0},
		{"line feed ends too", "abc\n", "abc", 0},
		{"insert in the middle", "abc" + LEFT + LEFT + "X\r", "aXbc", 0},
		{"left at column 0", LEFT + "a\r", "a", 0},
		{"ctrl-b is left", "ab\x02X\r", "aXb", 0},
		{"home ESC [ H", "abc" + HOME + "X\r", "Xabc", 0},
		{"home ESC O H", "abc\x1bOHX\r", "Xabc", 0},
		{"home ESC [ 1 ~", "abc\x1b[1~X\r", "Xabc", 0},
		{"home ctrl-a", "abc\x01X\r", "Xabc", 0},
		{"end ESC [ F", "abc" + HOME + END + "X\r", "abcX", 0},
		{"end ESC O F", "abc\x01\x1bOFX\r", "abcX", 0},
		{"end ESC [ 4 ~", "abc\x01\x1b[4~X\r", "abcX", 0},
		{"end ctrl-e", "abc\x01\x05X\r", "abcX", 0},
		{"right", "abc" + HOME + RIGHT + "X\r", "aXbc", 0},
		{"right at the end", "ab" + RIGHT + "c\r", "abc", 0},
		{"ESC O C is right", "abc\x01\x1bOCX\r", "aXbc", 0},
		{"delete under the cursor", "abc" + HOME + DEL + "\r", "bc", 0},
		{"delete at the end does nothing", "abc" + DEL + "\r", "abc", 0},
		{"ctrl-d deletes", "abc\x01\x06\x04\r", "ac", 0},
		{"backspace 8", "abc\b\r", "ab", 0},
		{"backspace 127 in the middle", "abc" + LEFT + "\x7f\r", "ac", 0},
		{"backspace 255", "abc\xff\r", "ab", 0},
		{"backspace at column 0", "abc" + HOME + "\b\r", "abc", 0},
		{"ctrl-k cuts to the end", "abcdef" + LEFT + LEFT + LEFT + "\x0b\r", "abc", 0},
		{"ctrl-w removes a word", "echo foo bar\x17\r", "echo foo ", 0},
		{"ctrl-w takes the blanks first", "echo foo   \x17\r", "echo ", 0},
		{"ctrl-w before the cursor only", "echo foo" + LEFT + "\x17\r", "echo o", 0},
		{"ctrl-x empties the line", "abc" + LEFT + "\x18xy\r", "xy", 0},
		{"insert key toggles overwrite", "abcdef" + HOME + RIGHT + INS + "XY\r", "aXYdef", 0},
		{"ctrl-o toggles overwrite", "abc\x01\x0fX\x0fY\r", "XYbc", 0},
		{"overwrite appends at the end", "ab\x0f" "cd\r", "abcd", 0},
		{"page keys are ignored", "a\x1b[5~\x1b[6~b\r", "ab", 0},
		{"unlisted ESC [ 9 ~ is ignored", "ab\x1b[9~c\r", "abc", 0},
		{"unlisted ESC [ 1 5 ~ is ignored", "ab\x1b[15~c\r", "abc", 0},
		// After ESC and five characters without "~" the key is unknown;
		// what follows is typed as usual.
		{"sequence longer than five", "a\x1b[1234~\r", "a~", 0},
		{"other control characters", "a\x12\x1a\x80" "b\r", "ab", 0},
	};
	for (const key_case &c : cases) {
		edit_result r = edit(c.keys);
		EXPECT_EQ(r.line, c.line) << c.name;
		EXPECT_EQ(r.ret, static_cast<int>(strlen(c.line))) << c.name;
		EXPECT_EQ(r.scr.bells, c.bells) << c.name;
		// The echo leaves the accepted line on the screen as it is in
		// the buffer.
		ASSERT_GE(r.scr.lines.size(), 2u) << c.name;
		EXPECT_EQ(screen::trimmed(r.scr.lines[r.scr.lines.size() - 2]),
			  screen::trimmed(prompt + std::string(c.line)))
			<< c.name;
	}
}

TEST_F(Readline, ScreenFollowsTheCursorWhileEditing)
{
	expect_screen_matches("abc" + LEFT, "abc", 2);
	expect_screen_matches("abc" + LEFT + LEFT + "XY", "aXYbc", 3);
	expect_screen_matches("abcdef" + LEFT + LEFT + "\b\b", "abef", 2);
	expect_screen_matches("abcdef" + HOME + DEL + DEL, "cdef", 0);
	expect_screen_matches("abc def" + LEFT + "\x17", "abc f", 4);
	expect_screen_matches("abcdef" + LEFT + LEFT + "\x0b", "abcd", 4);
	expect_screen_matches("abcdef" + LEFT + "\x18", "", 0);
	expect_screen_matches("abcdef" + HOME + RIGHT + INS + "XY", "aXYdef", 3);
	expect_screen_matches("abc" + HOME + END, "abc", 3);
}

TEST_F(Readline, EchoBytes)
{
	// Enter in the middle first moves over the rest, so that on a line that
	// wraps the output does not land on it.
	edit_result r = edit("ab" + LEFT + "X\r");
	EXPECT_EQ(r.echo, "ed> ab\bXb\bb\n") << "an insertion reprints the rest and backs up over it";

	r = edit("abc" + LEFT + LEFT + "\b\r");
	EXPECT_EQ(r.echo, "ed> abc\b\b\bbc \b\b\bbc\n");
}

TEST_F(Readline, CtrlCAbandonsTheLine)
{
	edit_result r = edit("abc\x03");
	EXPECT_EQ(r.ret, -1);
	EXPECT_EQ(r.line, "");

	r = edit(UP + "\r");
	EXPECT_EQ(r.line, "") << "an abandoned line does not enter the history";
	EXPECT_EQ(r.scr.bells, 1);
}

TEST_F(Readline, FullLineBeeps)
{
	edit_result r = edit("abcdefghij\r", 8);
	EXPECT_EQ(r.line, "abcdefg") << "the terminator always fits";
	EXPECT_EQ(r.scr.bells, 3);

	r = edit("abcdefg" + HOME + "X\r", 8);
	EXPECT_EQ(r.line, "abcdefg") << "inserting into a full line is refused too";
	EXPECT_EQ(r.scr.bells, 1);

	r = edit("abcdefg" + HOME + INS + "X\r", 8);
	EXPECT_EQ(r.line, "Xbcdefg") << "overwriting a full line does not grow it";
	EXPECT_EQ(r.scr.bells, 0);

	r = edit(std::string(1024, 'x') + "\r");
	EXPECT_EQ(r.line, std::string(1023, 'x')) << "with 1024 bytes the 1024th character beeps";
	EXPECT_EQ(r.scr.bells, 1);
}

// The line shown after the keys; Ctrl-C then abandons it, so that the
// history gains nothing (the browsing position stays where the keys left it).
edit_result browse(const std::string &keys)
{
	edit_result r = edit(keys + "\x03");
	EXPECT_EQ(r.ret, -1);
	std::string shown = screen::trimmed(r.scr.lines.back());
	EXPECT_EQ(shown.substr(0, sizeof(prompt) - 2), "ed>");
	r.line = shown.size() > sizeof(prompt) - 1 ? shown.substr(sizeof(prompt) - 1) : "";
	return r;
}

void fresh_history(const std::vector<std::string> &lines)
{
	__initcall_hist_init2();
	for (const std::string &l : lines)
		edit(l + "\r");
}

TEST_F(Readline, HistoryUpAndDown)
{
	edit_result r = browse(UP);
	EXPECT_EQ(r.scr.bells, 1) << "up before any line beeps";
	EXPECT_EQ(r.line, "");

	fresh_history({"one"});
	r = browse(UP);
	EXPECT_EQ(r.line, "one");
	EXPECT_EQ(r.scr.bells, 0);

	fresh_history({"one"});
	r = browse(UP + UP);
	EXPECT_EQ(r.line, "one") << "a second up beeps and keeps the line";
	EXPECT_EQ(r.scr.bells, 1);

	fresh_history({"one"});
	r = browse(UP + DOWN);
	EXPECT_EQ(r.line, "") << "down past the newest line shows an empty line";
	EXPECT_EQ(r.scr.bells, 0);

	fresh_history({"one"});
	r = browse(UP + DOWN + DOWN);
	EXPECT_EQ(r.scr.bells, 1) << "a second down beeps";

	fresh_history({"one", "two"});
	r = browse("\x10\x10\x0e");
	EXPECT_EQ(r.line, "two") << "ctrl-p and ctrl-n browse as the arrows do";
	EXPECT_EQ(r.scr.bells, 0);

	fresh_history({"one", "two"});
	r = edit(UP + UP + "\r");
	EXPECT_EQ(r.line, "one") << "the chosen line is the line accepted";
}

TEST_F(Readline, HistoryShowsTheChosenLineOnTheScreen)
{
	fresh_history({"a long first line", "short"});
	edit_result r = browse(UP + UP);
	EXPECT_EQ(r.line, "a long first line");

	fresh_history({"a long first line", "short"});
	r = browse("typed" + UP);
	EXPECT_EQ(r.line, "short") << "the composed line is blanked before the history line is drawn";
	EXPECT_EQ(r.scr.col, sizeof(prompt) - 1 + 5) << "the cursor ends at the end of the line";
}

TEST_F(Readline, LinesLeftOutOfTheHistory)
{
	fresh_history({"kept", "!not kept", ""});
	edit_result r = browse(UP + UP);
	EXPECT_EQ(r.line, "kept");
	EXPECT_EQ(r.scr.bells, 1);
}

TEST_F(Readline, CtrlCLeavesTheBrowsingPosition)
{
	fresh_history({"one", "two"});
	edit_result r = browse(UP);
	EXPECT_EQ(r.line, "two");
	r = browse(UP);
	EXPECT_EQ(r.line, "one") << "browsing goes on from where the abandoned line left it";
}

std::string repeat(const std::string &s, int n)
{
	std::string out;
	while (n-- > 0)
		out += s;
	return out;
}

TEST_F(Readline, RingKeepsTheNineteenNewest)
{
	std::vector<std::string> lines;
	for (int i = 1; i <= 25; i++)
		lines.push_back("line " + std::to_string(i));

	fresh_history(lines);
	edit_result r = browse(repeat(UP, 19));
	EXPECT_EQ(r.line, "line 7");
	EXPECT_EQ(r.scr.bells, 0);

	fresh_history(lines);
	r = browse(repeat(UP, 20));
	EXPECT_EQ(r.line, "line 7") << "the slot the next line overwrites is never shown";
	EXPECT_EQ(r.scr.bells, 1);

	fresh_history(lines);
	r = browse(repeat(UP, 19) + repeat(DOWN, 18));
	EXPECT_EQ(r.line, "line 25");
	EXPECT_EQ(r.scr.bells, 0);
}

TEST_F(Readline, LongLineIsCutToTheSlot)
{
	// The ring is full, so the long line goes into slot 0 while slots 1
	// and up hold the older lines; a copy past the slot would overwrite
	// them.
	std::vector<std::string> lines;
	for (int i = 0; i < 20; i++)
		lines.push_back("L" + std::to_string(i));
	fresh_history(lines);
	std::string longline = std::string(600, 'q') + "END";
	edit_result r = edit(longline + "\r");
	EXPECT_EQ(r.line, longline) << "the caller gets the whole line";
	EXPECT_EQ(r.ret, 603);

	r = browse(UP);
	EXPECT_EQ(r.line, std::string(255, 'q'));

	// From the long line's slot, 18 more steps reach slot 2, the oldest
	// line shown.
	r = browse(repeat(UP, 18));
	EXPECT_EQ(r.line, "L2") << "the slots after the long line are intact";
	r = browse(DOWN);
	EXPECT_EQ(r.line, "L3");
}

TEST_F(Readline, HistoryLineIsCutToASmallBuffer)
{
	edit("0123456789abcdef\r");
	edit_result r = edit(UP + "\r", 10);
	EXPECT_EQ(r.line, "012345678");
	EXPECT_EQ(r.ret, 9);
}

TEST_F(Readline, ReadKeyCodes)
{
	struct {
		std::string bytes;
		int code;
	} cases[] = {
		{"\x1bOA", 16}, {"\x1b[A", 16}, {"\x1bOB", 14}, {"\x1b[B", 14},
		{"\x1bOC", 6}, {"\x1b[C", 6}, {"\x1bOD", 2}, {"\x1b[D", 2},
		{"\x1bOH", 1}, {"\x1b[H", 1}, {"\x1b[1~", 1}, {"\x1bOF", 133},
		{"\x1b[F", 133}, {"\x1b[4~", 133}, {"\x1b[2~", 15}, {"\x1b[3~", 137},
		{"\x1b[5~", 135}, {"\x1b[6~", 136}, {"\x1b[9~", -1}, {"\x1b[Z", -1},
		{"\x1b[12~", -1}, {"\x1b[123~", -1}, {"\x1bxy", -1}, {"a", 'a'},
		{"\xe9", 0xe9}, {"\x03", 3},
	};
	for (auto &c : cases) {
		test::clear_keys();
		test::type_keys(c.bytes);
		EXPECT_EQ(read_key(), c.code) << testing::PrintToString(c.bytes);
		EXPECT_EQ(test::keys_left(), 0u) << testing::PrintToString(c.bytes);
	}

	// Five characters after ESC at most: the sixth stays unread.
	test::clear_keys();
	test::type_keys("\x1b[1234~");
	EXPECT_EQ(read_key(), -1);
	EXPECT_EQ(read_key(), '~');
}

int run_readline(std::vector<std::string> args)
{
	return test::run_cmd(__vexmoor_cmd_readline, args);
}

TEST_F(Readline, Command)
{
	test::capture_start();
	test::clear_keys();
	test::type_keys("hello world\r");
	EXPECT_EQ(run_readline({"readline", "name? ", "rl_var"}), 0);
	EXPECT_STREQ(vexmoor::getenv("rl_var"), "hello world");
	EXPECT_EQ(test::captured(), "name? hello world\n");

	test::type_keys("bye\x03");
	EXPECT_EQ(run_readline({"readline", "name? ", "rl_var"}), 1);
	EXPECT_STREQ(vexmoor::getenv("rl_var"), "hello world") << "Ctrl-C leaves the variable";

	test::type_keys("\r");
	EXPECT_EQ(run_readline({"readline", "name? ", "rl_var"}), 0);
	EXPECT_EQ(vexmoor::getenv("rl_var"), nullptr) << "an empty line removes the variable";

	EXPECT_EQ(run_readline({"readline", "name? "}), 2);
	EXPECT_EQ(test::keys_left(), 0u);
}

// The completion hook the shell sets: what the editor hands it, where its
// text goes, and the redraw after a list. A completer of the test's own
// stands in for the shell's.
namespace hook {

struct completer {
	std::string insert;   // the text it gives
	bool lists = false;   // prints a list and asks for a redraw
	std::vector<std::string> asked;
	int resets = 0;
};
completer *current;

int complete(char *instr, char **outstr)
{
	current->asked.push_back(instr);
	*outstr = current->insert.data();
	if (current->lists)
		vexmoor::puts("\nlist\n");
	return current->lists;
}

void reset()
{
	current->resets++;
}

} // namespace hook

class ReadlineHook : public Readline {
protected:
	void SetUp() override
	{
		Readline::SetUp();
		hook::current = &c;
		readline_set_completion(hook::complete, hook::reset);
	}
	void TearDown() override { readline_set_completion(nullptr, nullptr); }

	hook::completer c;
};

TEST_F(ReadlineHook, CompletionTable)
{
	struct {
		const char *name;
		std::string keys;
		std::string insert;
		int len;
		std::vector<std::string> asked;
		const char *line;
		int bells;
	} cases[] = {
		{"at the end", "ab\t\r", "cd", 1024, {"ab"}, "abcd", 0},
		{"the line up to the cursor, text at the cursor", "abXY" + LEFT + LEFT + "\t\r", "1", 1024, {"ab"}, "ab1XY", 0},
		{"overwriting in overwrite mode", "abXY" + LEFT + LEFT + INS + "\t\r", "12", 1024, {"ab"}, "ab12", 0},
		{"each Tab asks again", "a\t\t\r", "b", 1024, {"a", "ab"}, "abb", 0},
		{"nothing to insert", "xy\t\r", "", 1024, {"xy"}, "xy", 0},
		{"cut to the buffer, a bell for each character left out", "ab\t\r", "cdefg", 5, {"ab"}, "abcd", 3},
	};
	for (const auto &k : cases) {
		c = {.insert = k.insert};
		edit_result r = edit(k.keys, k.len);
		EXPECT_EQ(r.line, k.line) << k.name;
		EXPECT_EQ(c.asked, k.asked) << k.name;
		EXPECT_EQ(c.resets, 1) << k.name << ": reset once at the start of the line";
		EXPECT_EQ(r.scr.bells, k.bells) << k.name;
		EXPECT_EQ(screen::trimmed(r.scr.lines[r.scr.lines.size() - 2]), std::string(prompt) + k.line) << k.name;
	}
}

TEST_F(ReadlineHook, ListRedrawsPromptAndLine)
{
	c = {.insert = "", .lists = true};
	edit_result r = edit("cat ab" + LEFT + "\t" + "\x03");
	ASSERT_EQ(r.ret, -1);
	EXPECT_EQ(c.asked, std::vector<std::string>{"cat a"});
	ASSERT_GE(r.scr.lines.size(), 3u);
	EXPECT_EQ(r.scr.lines[r.scr.lines.size() - 2], "list");
	EXPECT_EQ(screen::trimmed(r.scr.lines.back()), std::string(prompt) + "cat ab");
	EXPECT_EQ(r.scr.col, sizeof(prompt) - 1 + 5) << "the cursor back where it was";
}

TEST_F(ReadlineHook, WithoutHookTabInsertsNothing)
{
	readline_set_completion(nullptr, nullptr);
	edit_result r = edit("ab\tc\r");
	EXPECT_EQ(r.line, "abc");
	EXPECT_TRUE(c.asked.empty());
	EXPECT_EQ(c.resets, 0);
}

} // namespace
