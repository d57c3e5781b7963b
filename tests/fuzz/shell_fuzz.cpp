// The shell's parser and executor over arbitrary command lines: the input
// is run with run_command, with the loader's commands registered except
// those that touch the board's hardware (reset, the GPIO commands), those
// that hand the board to another program (bootm, bootu, go) and "global",
// whose variables cannot be removed again. A few files and
// scripts lie in the tree to be found. Every line must come back with a
// status; afterwards the tree, the mounts, the current directory and the
// shell variables are put back as they were and partitions made by addpart
// go, so that each input is one independent run. The heap's largest block,
// the time an input may wait and the seconds timeout counts are bounded
// (below), so that an input takes about a millisecond and ten million of
// them fit in an hour.
#include <algorithm>
#include <string>
#include <vector>

#include "cdev.h"
#include "common/dlmalloc.h"
#include "command.h"
#include "environment.h"
#include "fs/fs-private.h"
#include "fuzz_support.h"
#include "init.h"
#include "libfile.h"
#include "malloc.h"
#include "shell.h"
#include "stdio.h"

// A script can grow a word or a variable without bound (a value doubled on
// every pass of a loop, a word of a thousand references to it); the shell
// then reports that it is out of memory and the command fails. With the
// target's heap of 256 MiB that end came only after the shell had copied
// and scanned strings of many megabytes, at a few inputs per second. Here
// the heap behaves as one whose largest free block is ALLOC_LIMIT bytes: a
// checked malloc, realloc or calloc above it fails, so such scripts reach
// the same failure paths at once. The never-failing allocators (meant for
// small sizes) and memalign (fixed buffers of the device tree writer and
// the block cache) are not limited: they would panic, which is no
// condition of a script.
namespace {

constexpr size_t ALLOC_LIMIT = 8u << 10;
bool in_never_failing;

struct never_failing {
	bool outer = !in_never_failing;
	never_failing() { in_never_failing = true; }
	~never_failing() { in_never_failing = !outer; }
};

// Keys come every 300 us of the test clock with a Ctrl-C among every eight,
// which ends a loop at its next pass; but a loop around a loop (the inner
// one takes the Ctrl-C) or around a command that reads the keys itself (an
// interactive sh takes them) would run for ever, and a wait that no key
// ends (timeout without options) costs a clock read per microsecond. After
// RUN_BUDGET us of one input, every poll for Ctrl-C finds one, as if it
// were held down, and the clock runs ever faster: every loop and wait ends,
// while the line editor still gets its keys.
constexpr uint64_t RUN_BUDGET = 300;

// A script can run itself twice (sh FILE; sh FILE): 32 levels deep, that
// is 2^32 commands, and none of them need poll for Ctrl-C. After
// COMMAND_BUDGET commands of one input, every further command fails at
// once with status 1, so that an input runs a bounded number of them.
constexpr unsigned COMMAND_BUDGET = 1000;
unsigned commands_run;

bool refused(size_t size)
{
	return size > ALLOC_LIMIT && !in_never_failing;
}

// Putting the tree back after every input took a quarter of the time; it
// is done only after an input that called one of the file calls that change
// the tree, the mounts or the current directory (the commands reach the
// tree through these alone; the target's own calls count too).
bool tree_touched = true;

} // namespace

extern "C" {
int __real__ZN7vexmoor4openEPKciz(const char *, int, ...);
int __real__ZN7vexmoor5mkdirEPKcj(const char *, unsigned);
int __real__ZN7vexmoor5rmdirEPKc(const char *);
int __real__ZN7vexmoor6unlinkEPKc(const char *);
int __real__ZN7vexmoor7symlinkEPKcS1_(const char *, const char *);
int __real__ZN7vexmoor5mountEPKcS1_S1_(const char *, const char *, const char *);
int __real__ZN7vexmoor6umountEPKc(const char *);
int __real__ZN7vexmoor5chdirEPKc(const char *);
int __real__ZN7vexmoor13automount_addEPKcS1_(const char *, const char *);

int __wrap__ZN7vexmoor4openEPKciz(const char *path, int flags, ...)
{
	if (flags & (O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND))
		tree_touched = true;
	return __real__ZN7vexmoor4openEPKciz(path, flags);
}
// rm -r (unlink_recursive) walks paths of at most 4096 bytes, while mkdir
// -p goes as deep as asked: a tree deeper than that could not be put back.
// Here a directory whose path would be longer than 3500 bytes is refused
// as too long.
int __wrap__ZN7vexmoor5mkdirEPKcj(const char *path, unsigned mode)
{
	tree_touched = true;
	if (strlen(path) + (*path == '/' ? 0 : strlen(vexmoor::getcwd())) > 3500)
		return -ENAMETOOLONG;
	return __real__ZN7vexmoor5mkdirEPKcj(path, mode);
}
int __wrap__ZN7vexmoor5rmdirEPKc(const char *path)
{
	tree_touched = true;
	return __real__ZN7vexmoor5rmdirEPKc(path);
}
int __wrap__ZN7vexmoor6unlinkEPKc(const char *path)
{
	tree_touched = true;
	return __real__ZN7vexmoor6unlinkEPKc(path);
}
int __wrap__ZN7vexmoor7symlinkEPKcS1_(const char *path, const char *newpath)
{
	tree_touched = true;
	return __real__ZN7vexmoor7symlinkEPKcS1_(path, newpath);
}
int __wrap__ZN7vexmoor5mountEPKcS1_S1_(const char *device, const char *fsname, const char *path)
{
	tree_touched = true;
	return __real__ZN7vexmoor5mountEPKcS1_S1_(device, fsname, path);
}
int __wrap__ZN7vexmoor6umountEPKc(const char *path)
{
	tree_touched = true;
	return __real__ZN7vexmoor6umountEPKc(path);
}
int __wrap__ZN7vexmoor5chdirEPKc(const char *path)
{
	tree_touched = true;
	return __real__ZN7vexmoor5chdirEPKc(path);
}
int __wrap__ZN7vexmoor13automount_addEPKcS1_(const char *path, const char *cmd)
{
	tree_touched = true;
	return __real__ZN7vexmoor13automount_addEPKcS1_(path, cmd);
}

int __real__ZN7vexmoor14execute_binfmtEiPPc(int, char **);
int __wrap__ZN7vexmoor14execute_binfmtEiPPc(int argc, char **argv)
{
	if (++commands_run > COMMAND_BUDGET)
		return 1;
	return __real__ZN7vexmoor14execute_binfmtEiPPc(argc, argv);
}

int __real__ZN7vexmoor5ctrlcEv();
int __wrap__ZN7vexmoor5ctrlcEv()
{
	// A poll costs 10 us: a loop makes at most RUN_BUDGET / 10 passes
	// before Ctrl-C is held down; each pass runs the same code.
	fuzz::clock_counter += 10;
	return __real__ZN7vexmoor5ctrlcEv() || fuzz::clock_counter >= fuzz::clock_fast_from;
}

void *__real__ZN7vexmoor6mallocEm(size_t);
void *__real__ZN7vexmoor7reallocEPvm(void *, size_t);
void *__real__ZN7vexmoor6callocEmm(size_t, size_t);
void *__real__ZN7vexmoor7xmallocEm(size_t);
void *__real__ZN7vexmoor7xzallocEm(size_t);
void *__real__ZN7vexmoor8xreallocEPvm(void *, size_t);
char *__real__ZN7vexmoor7xstrdupEPKc(const char *);

void *__wrap__ZN7vexmoor6mallocEm(size_t size)
{
	return refused(size) ? nullptr : __real__ZN7vexmoor6mallocEm(size);
}
void *__wrap__ZN7vexmoor7reallocEPvm(void *p, size_t size)
{
	return refused(size) ? nullptr : __real__ZN7vexmoor7reallocEPvm(p, size);
}
void *__wrap__ZN7vexmoor6callocEmm(size_t n, size_t size)
{
	size_t total;
	if (!__builtin_mul_overflow(n, size, &total) && refused(total))
		return nullptr;
	return __real__ZN7vexmoor6callocEmm(n, size);
}
void *__wrap__ZN7vexmoor7xmallocEm(size_t size)
{
	never_failing x;
	return __real__ZN7vexmoor7xmallocEm(size);
}
void *__wrap__ZN7vexmoor7xzallocEm(size_t size)
{
	never_failing x;
	return __real__ZN7vexmoor7xzallocEm(size);
}
void *__wrap__ZN7vexmoor8xreallocEPvm(void *p, size_t size)
{
	never_failing x;
	return __real__ZN7vexmoor8xreallocEPvm(p, size);
}
char *__wrap__ZN7vexmoor7xstrdupEPKc(const char *s)
{
	never_failing x;
	return __real__ZN7vexmoor7xstrdupEPKc(s);
}
}

namespace {

const char *const left_out[] = {
	"reset", "gpio_direction_input", "gpio_direction_output", "gpio_get_value",
	"gpio_set_value", "global", "bootm", "bootu", "go",
};

struct file {
	const char *path;
	const char *text;
};

const file files[] = {
	{"/env/bin/hello", "echo hello $1 $#\nexit 3\n"},
	{"/env/bin/loop", "while true; do echo $a; a=\"x$a\"; done\n"},
	// Words built from the parameters while the script is parsed.
	{"/env/bin/all", "echo $*$*$1$1 \"$*\"\n"},
	{"/env/config", "global.autoboot_timeout=3\nv=\"a b\"\n"},
	{"/tmp/data", "0123456789abcdef"},
	{"/tmp/a b", ""},
};

bool write_text(const char *path, const char *text)
{
	int fd = vexmoor::open(path, O_WRONLY | O_CREAT | O_TRUNC);
	if (fd < 0)
		return false;
	size_t len = strlen(text);
	ssize_t n = len ? vexmoor::write(fd, text, len) : 0;
	vexmoor::close(fd);
	return n == static_cast<ssize_t>(len);
}

void make_tree()
{
	for (const file &f : files) {
		char dir[64];
		strcpy(dir, f.path);
		*strrchr(dir, '/') = 0;
		if (vexmoor::make_directory(dir) || !write_text(f.path, f.text))
			abort();
	}
	if (vexmoor::symlink("/env/bin/hello", "/tmp/link") || vexmoor::make_directory("/mnt"))
		abort();
}

bool is_mount_of_start(const vexmoor::fs_device_d &fsdev)
{
	return !strcmp(fsdev.path, "/") || !strcmp(fsdev.path, "/dev");
}

// Puts the tree back: every mount but "/" and "/dev" goes, the two are
// there again, and "/" holds only the files above.
void restore_tree()
{
	// An input may have unmounted "/" itself (allowed once it is the only
	// mount): then there is nowhere to change to until it is mounted again.
	if (vexmoor::chdir("/") && vexmoor::fs_root())
		abort();
	// First, so that walking the tree below starts no automount command
	// (which could mount, make and change things again).
	while (vexmoor::automount *am =
		       vexmoor::fs_automounts().first())
		vexmoor::automount_remove(am->path);
	for (bool again = true; again;) {
		again = false;
		for (vexmoor::fs_device_d &fsdev :
		     vexmoor::fs_mounts()) {
			if (!is_mount_of_start(fsdev)) {
				// A mount on a directory of another mount goes first.
				if (vexmoor::umount(fsdev.path))
					continue;
				again = true;
				break;
			}
		}
	}
	for (vexmoor::fs_device_d &fsdev :
	     vexmoor::fs_mounts())
		if (!is_mount_of_start(fsdev))
			abort();  // a mount that cannot go: something is left open

	if (!vexmoor::fs_root() && (vexmoor::mount("none", "ramfs", "/") || vexmoor::chdir("/")))
		abort();
	bool have_dev = false;
	for (vexmoor::fs_device_d &fsdev :
	     vexmoor::fs_mounts())
		have_dev |= !strcmp(fsdev.path, "/dev");

	std::vector<std::string> names;
	if (vexmoor::DIR *d = vexmoor::opendir("/")) {
		while (vexmoor::dirent *e = vexmoor::readdir(d))
			if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") &&
			    (!have_dev || strcmp(e->d_name, "dev")))
				names.push_back(std::string("/") + e->d_name);
		vexmoor::closedir(d);
	}
	for (const std::string &n : names) {
		char *failed = nullptr;
		if (vexmoor::unlink_recursive(n.c_str(), &failed)) {
			fprintf(stderr, "cannot remove %s (%s)\n", n.c_str(), failed ? failed : "");
			abort();
		}
		vexmoor::free(failed);
	}
	if (!have_dev && (vexmoor::mkdir("/dev", 0) || vexmoor::mount("none", "devfs", "/dev")))
		abort();
	make_tree();
}

// The character devices there were before the first input; addpart adds
// partitions that stay until delpart: each would take heap for good, and
// millions of inputs used the heap up (the panic then resets the board).
std::vector<std::string> cdevs_at_start;

void restore_cdevs()
{
	std::vector<std::string> added;
	for (vexmoor::cdev &c : vexmoor::cdev_list)
		if (std::find(cdevs_at_start.begin(), cdevs_at_start.end(), c.name) == cdevs_at_start.end())
			added.push_back(c.name);
	for (const std::string &name : added)
		if (vexmoor::devfs_del_partition(name.c_str()))
			abort();  // only partitions may come and go
}

// Forgets every shell variable; the shell has left every context it made.
void restore_variables()
{
	vexmoor::env_context *ctx = vexmoor::get_current_context();
	if (ctx->parent)
		abort();
	for (vexmoor::variable_list *l : {&ctx->local, &ctx->global}) {
		std::vector<std::string> names;
		for (vexmoor::variable_d &v : *l)
			names.push_back(vexmoor::var_name(&v));
		for (const std::string &n : names)
			if (vexmoor::setenv(n.c_str(), nullptr))
				abort();
	}
}

// "timeout N" without options waits N seconds whatever is typed, and a
// wait past the clock's 2^64 ns (N above 1.8e10) never ends, by design;
// without -s it also counts each second down on the console, however fast
// time runs. Here a number above 10000 (five digits to count down, done in
// a few milliseconds) is given to the command as 10000.
int (*timeout_cmd)(int, char **);
int capped_timeout(int argc, char **argv)
{
	static char longest[] = "10000";
	std::vector<char *> args(argv, argv + argc + 1);
	for (int i = 1; i < argc; i++)
		if (args[i][0] >= '0' && args[i][0] <= '9' &&
		    vexmoor::simple_strtoull(args[i], nullptr, 0) > 10000)
			args[i] = longest;
	return timeout_cmd(argc, args.data());
}

// SHELL_FUZZ_ECHO set: the console's output goes to standard error, to see
// what a replayed input did.
void echo_putc(vexmoor::console_device *, char c)
{
	fputc(c, stderr);
}

} // namespace

// Two start-up functions of the shell's own that fuzz::start_loader leaves
// out: the line editor's history (an interactive "sh" reads lines) and the
// hook that runs a script given as a command word.
extern "C" const vexmoor::initcall_t __initcall_hist_init2;
extern "C" const vexmoor::initcall_t __initcall_binfmt_sh_init9;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	if (__initcall_hist_init2() || __initcall_binfmt_sh_init9())
		abort();
	if (getenv("SHELL_FUZZ_ECHO"))
		fuzz::console.putc = echo_putc;
	for (vexmoor::command *c = vexmoor::__vexmoor_cmd_start; c != vexmoor::__vexmoor_cmd_end; c++) {
		bool skip = false;
		for (const char *name : left_out)
			skip |= !strcmp(c->name, name);
		if (!strcmp(c->name, "timeout")) {
			timeout_cmd = c->cmd;
			c->cmd = capped_timeout;
		}
		if (!skip && vexmoor::register_command(c))
			abort();
	}
	make_tree();
	for (vexmoor::cdev &c : vexmoor::cdev_list)
		cdevs_at_start.push_back(c.name);
	return 0;
}

namespace {

void run_one(const std::string &line)
{
	fuzz::clock_fast_from = fuzz::clock_counter + RUN_BUDGET;
	fuzz::clock_step = 1;
	commands_run = 0;
	int status = vexmoor::run_command(line.c_str(), 0);
	// 0 or 1, or -2 - n after "exit n".
	if (status > 1)
		abort();
	restore_variables();
	if (tree_touched) {
		restore_tree();
		tree_touched = false;
	}
	restore_cdevs();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 4096)
		return 0;
	std::string line(reinterpret_cast<const char *>(data), size);
	// SHELL_FUZZ_LEAKS=N: each input runs N times more, and the heap
	// must not have grown, nor its blocks in use, over the last of them (memory a line keeps
	// after it has run adds up over millions of inputs until the heap is
	// gone).
	static const int repeat = getenv("SHELL_FUZZ_LEAKS") ? atoi(getenv("SHELL_FUZZ_LEAKS")) : 0;
	run_one(line);
	if (repeat > 0) {
		for (int i = 0; i < 8; i++)
			run_one(line);
		void *before = vexmoor::sbrk(0);
		size_t in_use = vexmoor::dlmalloc::in_use();
		for (int i = 0; i < repeat; i++)
			run_one(line);
		if (vexmoor::sbrk(0) != before) {
			fprintf(stderr, "the heap grew by %ld bytes over %d runs\n",
				static_cast<char *>(vexmoor::sbrk(0)) - static_cast<char *>(before), repeat);
			abort();
		}
		// A small block kept fits into the free space and grows nothing.
		if (vexmoor::dlmalloc::in_use() != in_use) {
			fprintf(stderr, "%zu bytes more of the heap in use after %d runs\n",
				vexmoor::dlmalloc::in_use() - in_use, repeat);
			abort();
		}
	}
	return 0;
}
