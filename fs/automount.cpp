// Automount: a path with a shell command that is run the first time
// something below the path is used, and that mounts a file system there.

#include "environment.h"
#include "fs-private.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// The shell's entry for a command line run on behalf of code.
int run_command(const char *cmd, int flag);

constinit static intrusive_list<&automount::list> automount_list;

intrusive_list<&automount::list> &fs_automounts()
{
	return automount_list;
}

static void free_automount(automount *am)
{
	free(am->path);
	free(am->cmd);
	free(am);
}

// Unlinks the entry; one whose command is running is freed by the code
// that runs it, once the command returns.
static void drop(automount *am)
{
	automount_list.remove(*am);
	if (am->running)
		am->removed = true;
	else
		free_automount(am);
}

void automount_remove(const char *path)
{
	char *p = normalise_path(path);
	// A path the heap cannot hold names no entry.
	if (!p)
		return;
	for (automount &am : automount_list)
		if (!strcmp(am.path, p)) {
			drop(&am);
			break;
		}
	free(p);
}

int automount_add(const char *path, const char *cmd)
{
	// The path and the command are the shell's text, as long as it is.
	automount *am = static_cast<automount *>(xzalloc(sizeof(*am)));
	am->path = normalise_path(path);
	am->cmd = strdup(cmd);
	if (!am->path || !am->cmd) {
		free_automount(am);
		return -ENOMEM;
	}

	automount_remove(am->path);

	struct stat s;
	if (stat(am->path, &s)) {
		am->flags |= AUTOMOUNT_NO_DIR;
	} else if (!S_ISDIR(s.st_mode)) {
		free_automount(am);
		return -ENOTDIR;
	}

	automount_list.push_back(*am);
	return 0;
}

void automount_print()
{
	for (automount &am : automount_list)
		printf("%-20s %s\n", am.path, am.cmd);
}

constinit static int lookup_depth = 0;

automount_lookup::automount_lookup()
{
	lookup_depth++;
}

automount_lookup::~automount_lookup()
{
	if (--lookup_depth)
		return;
	for (automount &am : automount_list)
		am.failed = false;
}

void automount_mount(const char *path, int instat)
{
	for (automount &am : automount_list) {
		size_t len = strlen(am.path);
		if (strncmp(path, am.path, len) || (path[len] != '/' && path[len] != 0))
			continue;
		// Looking at the mount point itself does not mount; listing or
		// opening it does.
		if (instat && !path[len] && !(am.flags & AUTOMOUNT_NO_DIR))
			continue;
		// The command's own lookups below its path must not start it again,
		// nor the later lookups of a call for which it failed.
		if (am.running || am.failed)
			continue;

		// A plain variable: neither call can fail.
		(void)setenv("automount_path", am.path);
		(void)export_var("automount_path");
		am.running = true;
		int ret = run_command(am.cmd, 0);
		am.running = false;
		(void)setenv("automount_path", nullptr);

		if (am.removed) {
			free_automount(&am);
		} else if (ret) {
			printf("running automount command '%s' failed\n", am.cmd);
			am.failed = lookup_depth > 0;
		} else {
			automount_list.remove(am);
			free_automount(&am);
		}
		break;
	}
}

} // namespace vexmoor
