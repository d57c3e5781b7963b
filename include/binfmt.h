// Executable files: a hook per file type runs a file given as a command
// word, either with a function of its own or by running a command with the
// file as its last argument.
#pragma once

#include "filetype.h"
#include "intrusive_list.h"

namespace vexmoor {

struct binfmt_hook {
	filetype type;
	// Runs file; returns its result, or BINFMT_DECLINED to let the next
	// hook of the same type try.
	int (*hook)(binfmt_hook *b, char *file, int argc, char **argv);
	// Instead of hook: the command run with the file appended.
	const char *exec;
	list_node list; // in binfmt_hooks
};

constexpr int BINFMT_DECLINED = -514;

extern intrusive_list<&binfmt_hook::list> binfmt_hooks;

// -EIO for a null hook, an unknown type, or neither hook nor exec.
[[nodiscard]] int binfmt_register(binfmt_hook *b);

// Runs a command word: a file when it holds a "/", else a file found in
// PATH, else a command of the table.
[[nodiscard]] int execute_binfmt(int argc, char **argv);

} // namespace vexmoor
