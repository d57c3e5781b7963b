// The shell's execution: conditionals, loops, "&&" and "||", assignments,
// substitution, exit, the getopt builtin, command resolution, the nesting
// bound, the executable hooks, the script commands and the interactive
// shell.
#include <gtest/gtest.h>

#include <string>

#include "binfmt.h"
#include "console_capture.h"
#include "environment.h"
#include "shell.h"
#include "shell_support.h"

namespace {

using namespace vexmoor;

// The error numbers (the host's errno macros hide the loader's names).
constexpr int err_noent = -2;
constexpr int err_io = -5;

struct line_case {
	const char *line;
	const char *out;
	int status;
};

void check_lines(const line_case *cases, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		shelltest::result r = shelltest::run(cases[i].line);
		EXPECT_EQ(r.out, cases[i].out) << "line: " << cases[i].line;
		EXPECT_EQ(r.status, cases[i].status) << "line: " << cases[i].line;
	}
}

template <size_t N>
void check_lines(const line_case (&cases)[N])
{
	check_lines(cases, N);
}

struct script_case {
	const char *text;
	std::vector<std::string> args;
	const char *out;
	int status;
};

template <size_t N>
void check_scripts(const script_case (&cases)[N])
{
	for (const script_case &c : cases) {
		shelltest::result r = shelltest::run_script(c.text, c.args);
		EXPECT_EQ(r.out, c.out) << "script: " << c.text;
		EXPECT_EQ(r.status, c.status) << "script: " << c.text;
	}
}

TEST(ShellExec, Conditionals)
{
	shelltest::setup();
	const line_case cases[] = {
		{"if ok; then say t; else say f; fi", "t\n", 0},
		{"if fail; then say t; else say f; fi", "f\n", 0},
		{"if fail; then say t; elif ok; then say e; else say f; fi", "e\n", 0},
		{"if fail; then say t; elif fail; then say e; else say f; fi", "f\n", 0},
		// A branch taken ends the if: later conditions do not run.
		{"if ok; then say t; elif boom; then say e; fi", "t\n", 0},
		// Without a branch taken the status is that of the condition.
		{"if fail; then say t; fi", "", 1},
		{"if ok && fail; then say t; else say f; fi", "f\n", 0},
		{"if fail || ok; then say t; fi", "t\n", 0},
		{"if fail; ok; then say t; fi", "t\n", 0},
		{"if ok; then if fail; then say a; else say b; fi; say c; fi", "b\nc\n", 0},
		{"if ok; then say a; fi && say b", "a\nb\n", 0},
	};
	check_lines(cases);
}

TEST(ShellExec, AndOrChains)
{
	shelltest::setup();
	const line_case cases[] = {
		{"ok && say a || say b", "a\n", 0},
		// A failing command skips the whole chain up to the next ";".
		{"fail && say a || say b", "", 1},
		{"fail && say a || say b; say c", "c\n", 0},
		{"ok || say a && say b", "", 0},
		{"fail || fail || say c", "c\n", 0},
		{"fail && say a\nsay b", "b\n", 0},
	};
	check_lines(cases);
}

TEST(ShellExec, Loops)
{
	shelltest::setup();
	const line_case cases[] = {
		{"for i in a b c; do say $i; done", "a\nb\nc\n", 0},
		{"for i in a b; do say $i; done; say $i", "a\nb\nb\n", 0},
		{"for i in a b; do for j in 1 2; do say $i$j; done; done", "a1\na2\nb1\nb2\n", 0},
		{"for i in; do say x; done; say after", "after\n", 0},
		{"e=; for i in $e; do say x; done; say after", "after\n", 0},
		{"for i in a; do fail; done", "", 1},
		// The word list is split at blanks before quotes are removed.
		{"for i in 'a b' \"c\"d; do args $i; done", "[a]\n[b]\n[cd]\n", 0},
		{"l='x  y'; for i in $l z; do say $i; done", "x\ny\nz\n", 0},
		{"for i in a b; do say $i; done && say yes", "a\nb\nyes\n", 0},
		{"c=ok; while $c; do say in; c=fail; done; say out", "in\nout\n", 0},
		{"c=fail; until $c; do say in; c=ok; done", "in\n", 0},
		// The status of a loop is that of the last command run, the
		// condition's included.
		{"while fail; do say x; done", "", 1},
		{"until ok; do say x; done", "", 0},
		{"c=ok; while $c\ndo\nsay once\nc=fail\ndone", "once\n", 1},
	};
	check_lines(cases);
}

TEST(ShellExec, LoopsStopAtCtrlC)
{
	// An interrupted loop ends at its next pass with status 1; the
	// command line goes on after it.
	shelltest::setup();
	shelltest::ctrlc_every(1000);
	shelltest::result r = shelltest::run("while ok; do say x; done; say after $?");
	EXPECT_EQ(r.status, 0);
	ASSERT_GT(r.out.size(), 8u);
	EXPECT_EQ(r.out.substr(r.out.size() - 8), "after 1\n");
	EXPECT_EQ(r.out.substr(0, r.out.size() - 8).find_first_not_of("x\n"), std::string::npos);

	r = shelltest::run("for i in a b; do until fail; do ok; done; say $i $?; done");
	EXPECT_EQ(r.out, "a 1\nb 1\n");
	shelltest::ctrlc_every(0);
}

TEST(ShellExec, AssignmentsAndSubstitution)
{
	shelltest::setup();
	const line_case cases[] = {
		{"a=1", "", 0},
		{"say $a", "1\n", 0},
		// An assignment before a command persists, and the command sees it.
		{"a=2 say $a", "2\n", 0},
		{"b=3 say x; say $b", "x\n3\n", 0},
		{"a=1 b=2; say $a$b", "12\n", 0},
		{"a=\"x  y\"; args $a \"$a\" '$a'", "[x][y][x  y][$a]\n", 0},
		// A value is substituted once: "$", ";" and "|" in it are plain.
		{"a='$b'; b=zz; args $a", "[$b]\n", 0},
		{"a='p; boom | boom'; args $a", "[p;][boom][|][boom]\n", 0},
		// ... but its quotes count again, and newlines become blanks.
		{"a=\"\\\"q r\\\"\"; args $a", "[q r]\n", 0},
		{"a=\"l1\nl2\"; args \"$a\"", "[l1 l2]\n", 0},
		{"fail; x=$?; say $x", "1\n", 0},
		{"a=; args $a x", "[x]\n", 0},
		// Not an assignment: a command word.
		{"1a=x", "Unknown command '1a=x' - try 'help'\n", 1},
		{"a-b=x", "Unknown command 'a-b=x' - try 'help'\n", 1},
		// The status of a re-parsed command is reduced to 0 or 1.
		{"c=st; $c 5; say $?", "1\n", 0},
		{"st 5; say $?", "5\n", 0},
		// "$?" prints the status as unsigned: the getopt builtin's end is -1.
		{"getopt a o; say $?", "4294967295\n", 0},
		{"a.b=1", "set parameter: No such device\n", 0},
	};
	check_lines(cases);
	EXPECT_EQ(vexmoor::getenv("a"), nullptr);
	EXPECT_STREQ(vexmoor::getenv("b"), "zz");
}

TEST(ShellExec, CommandResolution)
{
	shelltest::setup();
	const line_case cases[] = {
		{"nosuch a", "Unknown command 'nosuch' - try 'help'\n", 1},
		// A negative result is reported with its error text.
		{"st -2; say $?", "st: No such file or directory\n127\n", 0},
		// A word with "/" is a file: with no file system there is none.
		{"./x a; say $?", "./x: No such file or directory\n127\n", 0},
		{"/env/bin/init", "/env/bin/init: No such file or directory\n", 1},
		{"''", "Unknown command '' - try 'help'\n", 1},
		// Wildcards without a match stay as they are.
		{"args * /env/*.sh '*'", "[*][/env/*.sh][*]\n", 0},
		// The table entries of the builtins are not what runs.
		{"exit 3", "", -5},
		{"getopt", "", -3},
	};
	check_lines(cases);
}

TEST(ShellExec, Exit)
{
	shelltest::setup();
	const line_case cases[] = {
		{"exit 7", "", -9},
		{"exit 0", "", -2},
		{"st 5; exit", "", -7},
		{"exit 0x10", "", -18},
		{"exit 010", "", -10},
		{"exit abc", "", -2},
		{"n=4; exit $n", "", -6},
		{"say a; exit 3; say b", "a\n", -5},
		{"for i in a b; do if ok; then say $i; exit 4; fi; done", "a\n", -6},
		{"while ok; do until fail; do exit 9; done; done", "", -11},
		// The largest status that can travel as -2 - n; one past it, or
		// past 64 bits, is refused and the shell goes on with status 1
		// (it used to be clamped, and 2^32 + 1 had wrapped round to 1).
		{"exit 2147483646", "", -2147483647 - 1},
		{"exit 2147483647; say $?", "sh: exit: 2147483647: number too large\n1\n", 0},
		{"exit 0x7fffffff", "sh: exit: 0x7fffffff: number too large\n", 1},
		{"exit 4294967297", "sh: exit: 4294967297: number too large\n", 1},
		{"exit 18446744073709551617; say after",
		 "sh: exit: 18446744073709551617: number too large\nafter\n", 0},
		{"exit 99999999999999999999999999",
		 "sh: exit: 99999999999999999999999999: number too large\n", 1},
		{"exit 0xffffffffffffffffff", "sh: exit: 0xffffffffffffffffff: number too large\n", 1},
		{"if exit 4294967296; then say no; else say refused; fi",
		 "sh: exit: 4294967296: number too large\nrefused\n", 0},
		// Without a number the last status goes, clamped the same way.
		{"getopt a o; exit", "", -2147483647 - 1},
	};
	check_lines(cases);

	// A script boundary turns the code back into the status.
	EXPECT_EQ(shelltest::run_script("say a\nexit 3\nsay b", {"s"}).status, 3);
	EXPECT_EQ(shelltest::run_script("exit 2147483646", {"s"}).status, 2147483646);
	shelltest::result big = shelltest::run_script("exit 99999999999\nsay on", {"s"});
	EXPECT_EQ(big.out, "sh: exit: 99999999999: number too large\non\n");
	EXPECT_EQ(big.status, 0);
	EXPECT_EQ(shelltest::run_script("fail", {"s"}).status, 1);
	EXPECT_EQ(shelltest::run_script("st 5", {"s"}).status, 1) << "a script's status is 0 or 1 without exit";
}

TEST(ShellExec, GetoptBuiltin)
{
	shelltest::setup();
	const script_case cases[] = {
		{"while getopt \"ab:\" opt; do say $opt $OPTARG; done\nargs $1 $#",
		 {"s", "-a", "-b", "x", "y"}, "a\nb x\n[y][1]\n", 0},
		{"getopt ab: o; say $o $?; getopt ab: o; say $o $OPTARG $?; getopt ab: o; say $?",
		 {"s", "-a", "-b", "x", "y"}, "a 0\nb x 0\n4294967295\n", 0},
		{"getopt xy o; say $o", {"s", "-z"}, "s: invalid option -- z\n?\n", 0},
		{"getopt a; say after", {"s", "-a"}, "", 1},
		{"getopt a b c; say after", {"s", "-a"}, "", 1},
		// A getopt line with a variable is re-parsed; it still works on
		// the script's own parameters and options.
		{"o=ab; while getopt $o opt; do say $opt; done", {"s", "-b", "-a"}, "b\na\n", 1},
		{"getopt a o; say $?", {"s"}, "4294967295\n", 0},
	};
	check_scripts(cases);
}

TEST(ShellExec, NestingIsBounded)
{
	shelltest::setup();
	shelltest::result r = shelltest::run("again 'again \"again boom\"'");
	EXPECT_EQ(r.out, "BOOM\n");
	EXPECT_EQ(r.status, 0);

	// A command that runs itself for ever stops at the bound. The value of
	// r is the command line that runs it again.
	ASSERT_EQ(setenv("r", "'again $r'"), 0);
	r = shelltest::run("again $r; say back");
	EXPECT_EQ(r.out, "sh: nested too deeply (more than 32 levels)\nback\n");
	EXPECT_EQ(r.status, 0);

	// Compound commands being run count as levels too: each pass of r2
	// prints x and takes two levels, so ten compound commands around the
	// first one leave room for five passes fewer.
	ASSERT_EQ(setenv("r2", "'say x; again $r2'"), 0);
	auto count = [](const std::string &out) {
		size_t n = 0;
		for (size_t pos = 0; (pos = out.find("x\n", pos)) != std::string::npos; pos += 2)
			n++;
		return n;
	};
	std::string open, close;
	for (int i = 0; i < 10; i++) {
		open += "if ok; then ";
		close += "; fi";
	}
	r = shelltest::run("again $r2");
	size_t flat = count(r.out);
	EXPECT_EQ(flat, 15u);
	EXPECT_NE(r.out.find("sh: nested too deeply"), std::string::npos);
	r = shelltest::run(open + "again $r2" + close);
	EXPECT_NE(r.out.find("sh: nested too deeply"), std::string::npos);
	EXPECT_EQ(count(r.out), flat - 5);
	EXPECT_EQ(setenv("r", nullptr), 0);
	EXPECT_EQ(setenv("r2", nullptr), 0);
}

int hook_calls;

int test_hook(binfmt_hook *, char *, int, char **)
{
	hook_calls++;
	return 0;
}

TEST(ShellExec, BinfmtRegister)
{
	EXPECT_EQ(binfmt_register(nullptr), err_io);
	binfmt_hook unknown = {.type = filetype_unknown, .hook = test_hook, .exec = nullptr, .list = {}};
	EXPECT_EQ(binfmt_register(&unknown), err_io);
	binfmt_hook empty = {.type = filetype_uimage, .hook = nullptr, .exec = nullptr, .list = {}};
	EXPECT_EQ(binfmt_register(&empty), err_io);

	binfmt_hook exec = {.type = filetype_uimage, .hook = nullptr, .exec = "bootm", .list = {}};
	ASSERT_EQ(binfmt_register(&exec), 0);
	EXPECT_NE(exec.hook, nullptr) << "an exec hook gets the runner of its command";
	EXPECT_EQ(binfmt_hooks.last(), &exec);
	binfmt_hooks.remove(exec);

	// Nothing is detected without files: a path is no command.
	hook_calls = 0;
	binfmt_hook any = {.type = filetype_sh, .hook = test_hook, .exec = nullptr, .list = {}};
	ASSERT_EQ(binfmt_register(&any), 0);
	char path[] = "/env/script";
	char *argv[] = {path, nullptr};
	EXPECT_EQ(execute_binfmt(1, argv), err_noent);
	EXPECT_EQ(hook_calls, 0);
	binfmt_hooks.remove(any);
}

TEST(ShellExec, ScriptCommands)
{
	shelltest::setup();
	env_context *before = get_current_context();
	const line_case cases[] = {
		{"sh /nofile a b", "sh: No such file or directory\n", 1},
		{"sh nofile", "sh: No such file or directory\n", 1},
		{". /nofile", "sh: No such file or directory\n", 1},
		// Not found in PATH: a failure without a message.
		{"source nofile", "", 1},
		{"source", "Usage: .  filename [arguments]\nor     source filename [arguments]\n\n"
			   "Read  and  execute  commands  from filename in the current shell\n"
			   "environment and return the exit status of the last command  exe-\n"
			   "cuted from filename\n\n", 1},
	};
	check_lines(cases);
	EXPECT_EQ(get_current_context(), before) << "sh gives back the caller's variable context";
}

struct shell_session {
	std::string out;
	int status;
};

shell_session interactive(const std::string &keys)
{
	shelltest::setup();
	shelltest::type(keys);
	test::capture_start();
	int status = run_shell();
	EXPECT_EQ(shelltest::keys_left(), 0u) << "keys: " << keys;
	return {test::captured(), status};
}

TEST(ShellExec, InteractiveShell)
{
	shell_session s = interactive("say hi\nexit 3\n");
	EXPECT_EQ(s.out, "vexmoor:/ say hi\nhi\nvexmoor:/ exit 3\n");
	EXPECT_EQ(s.status, 3);

	// An unfinished compound command asks for more with "> ".
	s = interactive("if ok\nthen say yes\nfi\nexit\n");
	EXPECT_EQ(s.out, "vexmoor:/ if ok\n> then say yes\n> fi\nyes\nvexmoor:/ exit\n");
	EXPECT_EQ(s.status, 0);

	// Ctrl-C abandons the line, also in the middle of a compound command.
	s = interactive("say x\x03" "for i in a\n\x03" "exit 2\n");
	EXPECT_EQ(s.out, "vexmoor:/ say x<INTERRUPT>\nvexmoor:/ for i in a\n> <INTERRUPT>\nvexmoor:/ exit 2\n");
	EXPECT_EQ(s.status, 2);

	// A syntax error ends this shell with status 1; the caller starts
	// another.
	s = interactive("say a |\n");
	EXPECT_EQ(s.out, "vexmoor:/ say a |\nsyntax error\n");
	EXPECT_EQ(s.status, 1);

	s = interactive("PS1='my> '\nsay p\nPS1=\nexit 1\n");
	EXPECT_EQ(s.out, "vexmoor:/ PS1='my> '\nmy> say p\np\nmy> PS1=\nvexmoor:/ exit 1\n");
	EXPECT_EQ(s.status, 1);

	// sh without arguments runs a nested shell; its exit returns to the
	// outer one.
	s = interactive("sh\nsay inner\nexit 4\nsay $?\nexit 0\n");
	EXPECT_EQ(s.out, "vexmoor:/ sh\nvexmoor:/ say inner\ninner\nvexmoor:/ exit 4\nvexmoor:/ say $?\n4\n"
			 "vexmoor:/ exit 0\n");
	EXPECT_EQ(s.status, 0);
}

} // namespace
