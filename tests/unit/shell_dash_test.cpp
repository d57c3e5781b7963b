// The constructs where the loader's shell means what a POSIX shell means,
// run in both and compared against dash: sequences, a single "&&" or "||",
// if/elif/else, while/until, for ... in, quoting, comments, $#, $1 and
// word splitting at blanks. Cases that the loader defines differently (a
// chain of "&&" and "||" after a failure, assignments before a command,
// backslashes, a single quote inside double quotes, the status of a loop
// or of an if without a branch taken, "$*" with its trailing blank) are
// left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_support.h"

namespace {

struct dash_case {
	const char *text;
	std::vector<std::string> args; // $1 ...
};

const dash_case cases[] = {
	{"say a; say b\nsay c", {}},
	{"fail && say x; say after", {}},
	{"fail || say y", {}},
	{"ok && say x", {}},
	{"ok || say y; say after", {}},
	{"ok && fail", {}},
	{"fail || fail", {}},
	{"if ok; then say t; else say f; fi", {}},
	{"if fail; then say t; else say f; fi", {}},
	{"if fail; then say t; elif ok; then say e; else say f; fi", {}},
	{"if fail; then say t; elif fail; then say e; else say f; fi", {}},
	{"if ok; then\n  if fail; then say a; else say b; fi\n  say c\nfi", {}},
	{"if fail; ok; then say t; fi", {}},
	{"c=ok\nwhile $c; do say in; c=fail; done\nsay out", {}},
	{"c=fail\nuntil $c; do say in; c=ok; done\nsay out", {}},
	{"for i in a b c; do say $i; done", {}},
	{"for i in a b; do for j in 1 2; do say $i$j; done; done", {}},
	{"for i in a b; do say $i; done; say $i", {}},
	{"for i in x y\ndo\n  say $i\ndone", {}},
	{"l='p  q'\nfor i in $l r; do args $i; done", {}},
	{"for i in $1 $2; do args $i; done", {"a b", "c"}},
	{"args 'a b' \"c d\" e", {}},
	{"args a\"b c\"d 'e'f \"\" ''", {}},
	{"args 'a \"b\" $c ; d' \"a ; b && c | d # e\"", {}},
	{"v=1; args $v \"$v\" '$v' x${v}y", {}},
	{"v='x  y'; args $v \"$v\"", {}},
	{"v=\"a b\"; w=c; args $v$w \"$v\"$w", {}},
	{"say a # comment; say b\n# whole line\nsay c#d", {}},
	{"say #x", {}},
	{"fail; say $?; ok; say $?", {}},
	{"say $#", {}},
	{"say $#; args $1 $2 $3", {"x", "y z"}},
	{"args \"$1\" \"$2\" x\"$1\"y", {"x", "y z"}},
	{"args $1; args \"$1\"", {"x; boom"}},
	{"args $1 \"$1\"", {"'a b' \"q\" $HOME #c && d"}},
	{"args $1", {"a\tb\nc"}},
	{"args \"$1\"", {""}},
	{"args $1 x", {""}},
	{"args $1 $2 $3 $4 $5 $6 $7 $8 $9", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
	{"say 'unbalanced", {}},
	{"if ok; then say a", {}},
	{"say a\nexit 1\nsay b", {}},
	{"say a\nexit 0\nsay b", {}},
	{"for i in a b; do if ok; then say $i; exit 1; fi; done", {}},
};

// dash's syntax errors carry its own message; only the statuses and the
// output before them are compared.
bool is_syntax_error_case(const std::string &text)
{
	return text == "say 'unbalanced" || text == "if ok; then say a";
}

TEST(ShellDash, SameOutputAndStatus)
{
	if (!shelltest::have_dash())
		GTEST_SKIP() << "dash is not installed";
	shelltest::setup();

	for (const dash_case &c : cases) {
		std::vector<std::string> args = {"script"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		shelltest::result ours = shelltest::run_script(c.text, args);
		shelltest::result dash = shelltest::run_dash(c.text, c.args);

		if (is_syntax_error_case(c.text)) {
			EXPECT_EQ(ours.out, "syntax error\n") << c.text;
			EXPECT_NE(dash.status, 0) << c.text;
			EXPECT_EQ(ours.status, 1) << c.text;
			continue;
		}
		EXPECT_EQ(ours.out, dash.out) << "script: " << c.text;
		EXPECT_EQ(ours.status, dash.status) << "script: " << c.text;
	}
}

} // namespace
