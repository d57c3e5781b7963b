// The directory walker of the environment save and of recursive removal:
// an action for every file and link, another for every directory, with a
// bound on how deep and how long the paths of a tree may be.
#pragma once

#include "types.h"

namespace vexmoor {

struct stat;

constexpr unsigned int ACTION_RECURSE = 1;
constexpr unsigned int ACTION_FOLLOWLINKS = 2;
constexpr unsigned int ACTION_DEPTHFIRST = 4;

// What a directory action returns to have the directory's entries skipped.
constexpr int ACTION_SKIP = 2;

// The longest path the walk builds, and the deepest level it goes to. Every
// level adds a "/" and at least one character to the path, so no path of
// RECURSIVE_ACTION_PATH_MAX characters lies deeper than
// RECURSIVE_ACTION_MAX_DEPTH: the two bounds refuse the same trees, with the
// same error (ENAMETOOLONG). A file system that loops back on itself (or a
// loop of links followed with ACTION_FOLLOWLINKS) reaches them and ends.
constexpr size_t RECURSIVE_ACTION_PATH_MAX = 4096;
constexpr unsigned int RECURSIVE_ACTION_MAX_DEPTH = RECURSIVE_ACTION_PATH_MAX / 2;

// Why and where a walk stopped on its own account: a path it could not
// examine or open, a tree past the bounds, no memory for its state.
struct recursive_action_fault {
	int error;         // a positive error number; 0 when the walk never failed
	char path[1024];   // the path at which it stopped, cut to fit
};

using recursive_action_fn = int (*)(const char *filename, struct stat *st, void *user_data, int depth);

// Walks fileName, which lies depth levels below the walk's top:
// fileAction for every non-directory, dirAction for every directory (before
// its entries, or after them with ACTION_DEPTHFIRST). An action's 0 makes
// the result 0; a directory action's 0 before the entries also leaves them
// out, and its ACTION_SKIP leaves them out with success. Entries named ".",
// ".." or containing "/" are passed over. A fault of the walk itself stops
// the whole walk at once: no action runs after it, the result is 0, and
// *fault (when given) tells it. The path an action gets is valid during
// the call only.
//
// The walk keeps its place on the heap, not on the stack (the loader's is
// 32 KiB): one open directory per level.
[[nodiscard]] int recursive_action(const char *fileName, unsigned int flags, recursive_action_fn fileAction,
				   recursive_action_fn dirAction, void *userData, unsigned int depth,
				   recursive_action_fault *fault = nullptr);

} // namespace vexmoor
