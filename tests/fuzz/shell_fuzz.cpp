// The shell's parser and executor over arbitrary command lines: the input
// is run with run_command, with the loader's commands registered except
// those that touch the board's hardware (reset, the GPIO commands), those
// that hand the board to another program (bootm, bootu, go) and "global",
// whose variables cannot be removed again. A few files and
// scripts lie in the tree to be found. Every line must come back with a
// status; afterwards the tree, the mounts, the current directory and the
// shell variables are put back as they were and partitions made by addpart
// go, so that each input is one independent run.
#include <algorithm>
#include <string>
#include <vector>

#include "cdev.h"
#include "command.h"
#include "environment.h"
#include "fs/fs-private.h"
#include "fuzz_support.h"
#include "libfile.h"
#include "malloc.h"
#include "shell.h"

// A script can double a variable's length on every pass of a loop; the
// shell builds words with the never-failing allocators, by design, so the
// heap runs out and the loader panics (on the board: "ERROR: out of
// memory" and a reset), which would end every long run within minutes.
// Here a shell variable holds at most 64 KiB: a longer value is refused
// (the variable keeps its old one), so such scripts stay inside the heap.
extern "C" int __real__ZN7vexmoor6setenvEPKcS1_(const char *name, const char *value);
extern "C" int __wrap__ZN7vexmoor6setenvEPKcS1_(const char *name, const char *value)
{
	if (value && strlen(value) > (64u << 10))
		return -ENOMEM;
	return __real__ZN7vexmoor6setenvEPKcS1_(name, value);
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
	if (vexmoor::chdir("/"))
		abort();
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

	if (!vexmoor::fs_root() && vexmoor::mount("none", "ramfs", "/"))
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
		if (vexmoor::unlink_recursive(n.c_str(), &failed))
			abort();
		vexmoor::free(failed);
	}
	if (!have_dev && (vexmoor::mkdir("/dev", 0) || vexmoor::mount("none", "devfs", "/dev")))
		abort();
	while (vexmoor::automount *am =
		       vexmoor::fs_automounts().first())
		vexmoor::automount_remove(am->path);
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	for (vexmoor::command *c = vexmoor::__vexmoor_cmd_start; c != vexmoor::__vexmoor_cmd_end; c++) {
		bool skip = false;
		for (const char *name : left_out)
			skip |= !strcmp(c->name, name);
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
	int status = vexmoor::run_command(line.c_str(), 0);
	// 0 or 1, or -2 - n after "exit n".
	if (status > 1)
		abort();
	restore_variables();
	restore_tree();
	restore_cdevs();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 4096)
		return 0;
	std::string line(reinterpret_cast<const char *>(data), size);
	// SHELL_FUZZ_LEAKS=N: each input runs N times more, and the heap
	// must not have grown over the last of them (memory a line keeps
	// after it has run adds up over millions of inputs until the heap is
	// gone).
	static const int repeat = getenv("SHELL_FUZZ_LEAKS") ? atoi(getenv("SHELL_FUZZ_LEAKS")) : 0;
	run_one(line);
	if (repeat > 0) {
		for (int i = 0; i < 8; i++)
			run_one(line);
		void *before = vexmoor::sbrk(0);
		for (int i = 0; i < repeat; i++)
			run_one(line);
		if (vexmoor::sbrk(0) != before) {
			fprintf(stderr, "the heap grew by %ld bytes over %d runs\n",
				static_cast<char *>(vexmoor::sbrk(0)) - static_cast<char *>(before), repeat);
			abort();
		}
	}
	return 0;
}
