// The shell's grammar: separators, quotes, comments, reserved words, the
// "$" forms and the syntax errors, as command lines with the output and
// status they give.
#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "param.h"
#include "shell_support.h"

namespace {

using namespace vexmoor;

struct line_case {
	const char *line;
	const char *out;
	int status;
};

void check(const line_case &c)
{
	shelltest::result r = shelltest::run(c.line);
	EXPECT_EQ(r.out, c.out) << "line: " << c.line;
	EXPECT_EQ(r.status, c.status) << "line: " << c.line;
}

TEST(ShellParse, SeparatorsAndConditionals)
{
	shelltest::setup();
	const line_case cases[] = {
		{"say a; say b", "a\nb\n", 0},
		{"say a\nsay b", "a\nb\n", 0},
		{"fail && say x", "", 1},
		{"fail || say y", "y\n", 0},
		{"ok && say x", "x\n", 0},
		{"ok || say y", "", 0},
		// Empty commands between separators are nothing at all.
		{"say a;;say b", "a\nb\n", 0},
		{";say a", "a\n", 0},
		{"   \t ", "", 0},
		// "|" and "&" alone are errors; redirection characters are ordinary.
		{"a|b", "syntax error\n", 1},
		{"say a | say b", "syntax error\n", 1},
		{"say a & say b", "syntax error\n", 1},
		{"say a &", "syntax error\n", 1},
		{"args a>b <c (d) {e}", "[a>b][<c][(d)][{e}]\n", 0},
		// Lines before an error have run when it is found.
		{"say a\nsay b |\nsay c", "a\nsyntax error\n", 1},
	};
	for (const line_case &c : cases)
		check(c);
}

TEST(ShellParse, QuotesBackslashesComments)
{
	shelltest::setup();
	const line_case cases[] = {
		{"say 'a b'", "a b\n", 0},
		{"args 'a b' \"c d\" e", "[a b][c d][e]\n", 0},
		{"args a\"b c\"d 'e'f", "[ab cd][ef]\n", 0},
		{"args '' \"\" x", "[][][x]\n", 0},
		{"args 'a \"b\" $c ; d'", "[a \"b\" $c ; d]\n", 0},
		{"args \"a ; b && c | d # e\"", "[a ; b && c | d # e]\n", 0},
		// A backslash protects the next character and stays unless it
		// stands before a quote or another backslash.
		{"args \\$HOME \\\"q\\\" \\\\x a\\b \\;", "[\\$HOME][\"q\"][\\x][a\\b][\\;]\n", 0},
		{"args \"a\\\"b\" 'a\\b'", "[a\"b][a\\b]\n", 0},
		// No line continuation: the newline after a backslash is kept.
		{"say a\\", "a\\\n\n", 0},
		// A single quote inside double quotes starts a quoted segment.
		{"args \"it's\"", "syntax error\n", 1},
		{"args \"it's\"'\"", "[its\"]\n", 0},
		{"say \"unclosed", "syntax error\n", 1},
		{"say 'unclosed", "syntax error\n", 1},
		{"say a#b", "a#b\n", 0},
		{"say #x", "\n", 0},
		{"say a # b; boom", "a\n", 0},
		{"# only a comment", "", 0},
		{"say \"a # b\" '#c'", "a # b #c\n", 0},
		// A word that begins with a quote is no comment.
		{"args \"\"#x", "[#x]\n", 0},
		// Control and 8-bit characters are ordinary.
		{"args a\x01" "b \xe9t\xe9", "[a\x01" "b][\xe9t\xe9]\n", 0},
	};
	for (const line_case &c : cases)
		check(c);
}

TEST(ShellParse, ReservedWords)
{
	shelltest::setup();
	const line_case cases[] = {
		{"say then", "then\n", 0},
		{"then say x", "syntax error\n", 1},
		{"fi", "syntax error\n", 1},
		{"done", "syntax error\n", 1},
		{"in", "syntax error\n", 1},
		{"if ok", "syntax error\n", 1},
		{"if ok; then say x", "syntax error\n", 1},
		{"if ok; then say x; done", "syntax error\n", 1},
		{"if ok; else say x; fi", "syntax error\n", 1},
		{"if ok; then say a; else say b; elif ok; then say c; fi", "syntax error\n", 1},
		{"while ok; then say x; done", "syntax error\n", 1},
		// Only the first word of a command is looked up, and only as typed.
		{"say if then fi", "if then fi\n", 0},
		{"'if' ok", "Unknown command 'if' - try 'help'\n", 1},
		{"\"for\" x", "Unknown command 'for' - try 'help'\n", 1},
		// Nothing may follow the end of a compound command but a separator.
		{"if ok; then say x; fi say", "syntax error\n", 1},
		{"if ok; then say x; fi && say y", "x\ny\n", 0},
		{"for i; do say x; done", "syntax error\n", 1},
		{"for i in a b; say x", "syntax error\n", 1},
		{"for if in a; do say x; done", "syntax error\n", 1},
		{"for i in if; do say x; done", "syntax error\n", 1},
		{"for i in a b\ndo\nsay $i\ndone", "a\nb\n", 0},
		{"if if ok; then ok; fi; then say nested; fi", "nested\n", 0},
		{"while fail; do done; say empty body", "empty body\n", 0},
	};
	for (const line_case &c : cases)
		check(c);
}

TEST(ShellParse, DollarForms)
{
	shelltest::setup();
	static device_d dev;
	static bool registered = false;
	if (!registered) {
		ASSERT_EQ(dev_set_name(&dev, "shdev"), 0);
		dev.id = DEVICE_ID_SOLE;
		ASSERT_EQ(register_device(&dev), 0);
		ASSERT_EQ(dev_add_param(&dev, "x", nullptr, nullptr, 0), 0);
		registered = true;
	}

	const line_case cases[] = {
		{"v=1; say $v ${v} \"$v\" '$v' x$v${v}y", "1 1 1 $v x11y\n", 0},
		{"unset_var_here=; args $unset_var_here x \"$unset_var_here\"", "[x][]\n", 0},
		// Names run over letters, digits, "_" and ".": a dotted name is a
		// device parameter, with or without braces.
		{"shdev.x=abc; say $shdev.x ${shdev.x} $shdev.x-", "abc abc abc-\n", 0},
		{"w_1=u; say $w_1 $w_1/x", "u u/x\n", 0},
		{"say ${a b}", "\n", 0},
		{"say ${v", "syntax error\n", 1},
		// A "$" before anything else is an ordinary character.
		{"args $ $@ $- $/ a$", "[$][$@][$-][$/][a$]\n", 0},
		{"fail; say $?; ok; say $?", "1\n0\n", 0},
		{"st 7; say \"$?\"", "7\n", 0},
		// Without positional parameters: nothing, and a count of 0.
		{"args $1 $0 $# \"$*\"", "[0][]\n", 0},
	};
	for (const line_case &c : cases)
		check(c);
}

struct script_case {
	const char *text;
	std::vector<std::string> args;
	const char *out;
	int status;
};

TEST(ShellParse, PositionalParameters)
{
	shelltest::setup();
	const script_case cases[] = {
		{"say $#; args $0 $1 $2 $3", {"script", "x", "y z"}, "2\n[script][x][y][z]\n", 0},
		{"args \"$2\" x\"$1\"y", {"script", "x", "y z"}, "[y z][xxy]\n", 0},
		// "$*": every parameter followed by a blank, split where unquoted.
		{"args $*; args \"$*\"", {"script", "x", "y z"}, "[x][y][z]\n[x y z ]\n", 0},
		{"args a$*b", {"script", "x", "y"}, "[ax][y][b]\n", 0},
		{"say $#; args \"$*\"", {"script"}, "0\n[]\n", 0},
		{"args $9 $10", {"s", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "[9][10]\n", 0},
		// Parameters are values: their text is never shell syntax.
		{"args $1; args \"$1\"; $1", {"script", "x; boom"},
		 "[x;][boom]\n[x; boom]\nUnknown command 'x;' - try 'help'\n", 1},
		{"args $1 \"$1\"", {"script", "'a b' \\ \"q\" $HOME #c && d"},
		 "['a][b'][\\][\"q\"][$HOME][#c][&&][d]['a b' \\ \"q\" $HOME #c && d]\n", 0},
		{"$1 ok; args $1 x", {"script", "if"}, "Unknown command 'if' - try 'help'\n[if][x]\n", 0},
		{"args $1if", {"script", "x "}, "[x][if]\n", 0},
		{"args $1 \"$1\"", {"script", "$1 $1"}, "[$1][$1][$1 $1]\n", 0},
		{"v=val; args $1 $v", {"script", "\"$v\" '#x'"}, "[\"$v\"]['#x'][val]\n", 0},
		{"for i in $*; do args $i; done", {"script", "a b", "c"}, "[a]\n[b]\n[c]\n", 0},
		{"args $1", {"script", "a\tb\nc"}, "[a][b][c]\n", 0},
	};
	for (const script_case &c : cases) {
		shelltest::result r = shelltest::run_script(c.text, c.args);
		EXPECT_EQ(r.out, c.out) << "script: " << c.text;
		EXPECT_EQ(r.status, c.status) << "script: " << c.text;
	}
}

TEST(ShellParse, CompoundNestingIsBounded)
{
	shelltest::setup();
	auto nested = [](int levels) {
		std::string s;
		for (int i = 0; i < levels; i++)
			s += "if ok; then ";
		s += "say deep";
		for (int i = 0; i < levels; i++)
			s += "; fi";
		return s;
	};

	shelltest::result r = shelltest::run(nested(16));
	EXPECT_EQ(r.out, "deep\n");
	EXPECT_EQ(r.status, 0);

	r = shelltest::run("say before\n" + nested(17) + "\nsay after");
	EXPECT_EQ(r.out, "before\nsh: compound commands nested too deeply (more than 16 levels)\n");
	EXPECT_EQ(r.status, 1);

	// Far too deep: refused as soon as the limit is passed, whatever follows.
	std::string flood;
	for (int i = 0; i < 100000; i++)
		flood += "while ";
	r = shelltest::run(flood);
	EXPECT_EQ(r.out, "sh: compound commands nested too deeply (more than 16 levels)\n");
	EXPECT_EQ(r.status, 1);
}

TEST(ShellParse, EmptyInput)
{
	shelltest::setup();
	EXPECT_EQ(shelltest::run("").status, 1) << "an empty string is a failure";
	EXPECT_EQ(shelltest::run_script("", {"script"}).status, 1);
	EXPECT_EQ(shelltest::run("\n").status, 0);
}

TEST(ShellParse, LongWords)
{
	shelltest::setup();
	std::string word(100000, 'w');
	shelltest::result r = shelltest::run("args " + word + " '" + word + "'");
	EXPECT_EQ(r.out, "[" + word + "][" + word + "]\n");
}

} // namespace
