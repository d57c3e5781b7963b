#include "shell_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "command.h"
#include "console.h"
#include "console_capture.h"
#include "init.h"
#include "shell.h"
#include "stdio.h"

extern "C" vexmoor::command __vexmoor_cmd_sh;
extern "C" vexmoor::command __vexmoor_cmd_source;
extern "C" vexmoor::command __vexmoor_cmd_exit;
extern "C" vexmoor::command __vexmoor_cmd_getopt;
// The line editor's history, which start-up empties at level 2.
extern "C" const vexmoor::initcall_t __initcall_hist_init2;

namespace shelltest {

namespace {

int cmd_say(int argc, char *argv[])
{
	std::string line;
	for (int i = 1; i < argc; i++) {
		if (i > 1)
			line += ' ';
		line += argv[i];
	}
	line += '\n';
	vexmoor::fputs(1, line.c_str());
	return 0;
}

int cmd_args(int argc, char *argv[])
{
	std::string line;
	for (int i = 1; i < argc; i++)
		line += "[" + std::string(argv[i]) + "]";
	line += '\n';
	vexmoor::fputs(1, line.c_str());
	return 0;
}

int cmd_ok(int, char *[])
{
	return 0;
}

int cmd_fail(int, char *[])
{
	return 1;
}

int cmd_st(int argc, char *argv[])
{
	return argc > 1 ? atoi(argv[1]) : 0;
}

int cmd_boom(int, char *[])
{
	vexmoor::fputs(1, "BOOM\n");
	return 0;
}

int cmd_again(int argc, char *argv[])
{
	return argc > 1 ? vexmoor::run_command(argv[1], 0) : 0;
}

vexmoor::command test_commands[] = {
	{.name = "say", .aliases = nullptr, .cmd = cmd_say, .complete = nullptr, .usage = nullptr, .list = {}, .help = nullptr},
	{.name = "args", .aliases = nullptr, .cmd = cmd_args, .complete = nullptr, .usage = nullptr, .list = {}, .help = nullptr},
	{.name = "ok", .aliases = nullptr, .cmd = cmd_ok, .complete = nullptr, .usage = nullptr, .list = {}, .help = nullptr},
	{.name = "fail", .aliases = nullptr, .cmd = cmd_fail, .complete = nullptr, .usage = nullptr, .list = {}, .help = nullptr},
	{.name = "st", .aliases = nullptr, .cmd = cmd_st, .complete = nullptr, .usage = nullptr, .list = {}, .help = nullptr},
	{.name = "boom", .aliases = nullptr, .cmd = cmd_boom, .complete = nullptr, .usage = nullptr, .list = {}, .help = nullptr},
	{.name = "again", .aliases = nullptr, .cmd = cmd_again, .complete = nullptr, .usage = nullptr, .list = {}, .help = nullptr},
};

// A console that finds a Ctrl-C pending every nth poll when asked to; the
// keys a test types come from the capture console.
int ctrlc_period;
int polls;
bool ctrlc_pending;

int ctrlc_tstc(vexmoor::console_device *)
{
	if (!ctrlc_pending && ctrlc_period && ++polls % ctrlc_period == 0)
		ctrlc_pending = true;
	return ctrlc_pending;
}

int ctrlc_getc(vexmoor::console_device *)
{
	ctrlc_pending = false;
	return 3;
}

void ctrlc_putc(vexmoor::console_device *, char) {}

vexmoor::console_device ctrlc_console;

std::string quote_for_sh(const std::string &s)
{
	std::string q = "'";
	for (char c : s) {
		if (c == '\'')
			q += "'\\''";
		else
			q += c;
	}
	return q + "'";
}

const char dash_path[] = "/bin/dash";

// The test commands as dash functions.
const char dash_prelude[] = "say() { printf '%s\\n' \"$*\"; }\n"
			    "args() { for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf '\\n'; }\n"
			    "ok() { return 0; }\n"
			    "fail() { return 1; }\n"
			    "st() { return $1; }\n"
			    "boom() { echo BOOM; }\n";

} // namespace

void setup()
{
	static bool done = false;
	if (!done) {
		__initcall_hist_init2();
		test::capture_start();
		ctrlc_console.tstc = ctrlc_tstc;
		ctrlc_console.getc = ctrlc_getc;
		ctrlc_console.putc = ctrlc_putc;
		ctrlc_console.f_caps = vexmoor::CONSOLE_CAP_STDIN;
		if (vexmoor::console_register(&ctrlc_console) != 0)
			std::abort(); // the set-up every use relies on
		for (vexmoor::command &c : test_commands)
			if (vexmoor::register_command(&c) != 0)
				std::abort();
		if (vexmoor::register_command(&__vexmoor_cmd_sh) != 0)
			std::abort();
		if (vexmoor::register_command(&__vexmoor_cmd_source) != 0)
			std::abort();
		if (vexmoor::register_command(&__vexmoor_cmd_exit) != 0)
			std::abort();
		if (vexmoor::register_command(&__vexmoor_cmd_getopt) != 0)
			std::abort();
		done = true;
	}
	test::use_test_clock();
	test::clear_keys();
	ctrlc_every(0);
	test::capture_start();
}

result run(const std::string &line)
{
	test::capture_start();
	int status = vexmoor::run_command(line.c_str(), 0);
	return {test::captured(), status};
}

result run_script(const std::string &text, const std::vector<std::string> &args)
{
	std::vector<std::string> copy = args;
	std::vector<char *> argv;
	for (std::string &a : copy)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	test::capture_start();
	int status = vexmoor::source_script_text(text.c_str(), static_cast<int>(copy.size()), argv.data());
	return {test::captured(), status};
}

void type(const std::string &k)
{
	test::type_keys(k);
}

size_t keys_left()
{
	return test::keys_left();
}

void ctrlc_every(int n)
{
	ctrlc_period = n;
	polls = 0;
	ctrlc_pending = false;
	vexmoor::ctrlc_handled();
}

bool have_dash()
{
	return access(dash_path, X_OK) == 0;
}

result run_dash(const std::string &text, const std::vector<std::string> &args)
{
	char path[] = "/tmp/shell_test_XXXXXX";
	int fd = mkstemp(path);
	if (fd < 0)
		return {"(no temporary file)", -1};
	close(fd);
	{
		std::ofstream f(path);
		f << dash_prelude << text;
	}

	std::string cmd = std::string(dash_path) + " " + path;
	for (const std::string &a : args)
		cmd += " " + quote_for_sh(a);
	cmd += " 2>&1";

	result r = {"", -1};
	FILE *p = popen(cmd.c_str(), "r");
	if (p) {
		char buf[4096];
		size_t n;
		while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
			r.out.append(buf, n);
		int st = pclose(p);
		r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	}
	unlink(path);
	return r;
}

} // namespace shelltest
