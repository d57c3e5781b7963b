// Executable files: the list of hooks by file type, and how the shell runs
// a command word (a path, a file found in PATH, or a command of the table).
// Shell scripts are one such type, run in a variable context of their own.

#include "binfmt.h"
#include "command.h"
#include "environment.h"
#include "errno.h"
#include "fs.h"
#include "init.h"
#include "libfile.h"
#include "malloc.h"
#include "shell.h"
#include "string.h"

namespace vexmoor {

constinit intrusive_list<&binfmt_hook::list> binfmt_hooks;

// Runs the command b->exec with the file as its last argument: "./image a"
// runs "bootm a ./image".
static int binfmt_exec_excute(binfmt_hook *b, char *file, int argc, char **argv)
{
	// As many words as the command line has.
	char **newargv = static_cast<char **>(calloc(static_cast<size_t>(argc) + 2, sizeof(char *)));
	if (!newargv)
		return -ENOMEM;
	char *exec = xstrdup(b->exec);

	newargv[0] = exec;
	for (int i = 1; i < argc; i++)
		newargv[i] = argv[i];
	newargv[argc] = file;

	int ret = execute_binfmt(argc + 1, newargv);
	free(exec);
	free(newargv);
	return ret;
}

int binfmt_register(binfmt_hook *b)
{
	if (!b || b->type == filetype_unknown || (!b->hook && !b->exec))
		return -EIO;
	if (b->exec)
		b->hook = binfmt_exec_excute;
	binfmt_hooks.push_back(*b);
	return 0;
}

static int binfmt_run(char *file, int argc, char **argv)
{
	int type = file_name_detect_type(file);

	for (binfmt_hook &b : binfmt_hooks) {
		if (b.type != type)
			continue;
		int ret = b.hook(&b, file, argc, argv);
		if (ret != BINFMT_DECLINED)
			return ret;
	}
	// A file that is there but that nothing runs is no missing file.
	struct stat s;
	if (int err = stat(file, &s))
		return err;
	return S_ISDIR(s.st_mode) ? -EISDIR : -ENOEXEC;
}

int execute_binfmt(int argc, char **argv)
{
	if (strchr(argv[0], '/'))
		return binfmt_run(argv[0], argc, argv);

	char *path = find_execable(argv[0]);
	if (path) {
		int ret = binfmt_run(path, argc, argv);
		free(path);
		return ret;
	}

	return execute_command(argc, argv);
}

// A script run as a command gets a variable context of its own.
static int binfmt_sh_excute(binfmt_hook *b, char *file, int argc, char **argv)
{
	// As in sh: the push cannot fail and the pop takes off this push.
	(void)env_push_context();
	int ret = source_script(file, argc, argv);
	(void)env_pop_context();
	return ret;
}

constinit static binfmt_hook binfmt_sh_hook = {
	.type = filetype_sh,
	.hook = binfmt_sh_excute,
	.exec = nullptr,
};

static int binfmt_sh_init()
{
	return binfmt_register(&binfmt_sh_hook);
}
fs_initcall(binfmt_sh_init);

} // namespace vexmoor
