// The directory walker of the environment save.
#pragma once

namespace vexmoor {

struct stat;

constexpr unsigned int ACTION_RECURSE = 1;
constexpr unsigned int ACTION_FOLLOWLINKS = 2;
constexpr unsigned int ACTION_DEPTHFIRST = 4;

// What a directory action returns to have the directory's entries skipped.
constexpr int ACTION_SKIP = 2;

using recursive_action_fn = int (*)(const char *filename, struct stat *st, void *user_data, int depth);

// Walks fileName: fileAction for every non-directory, dirAction for every
// directory (before its entries, or after them with ACTION_DEPTHFIRST). 0
// when an action returned 0 or a path could not be examined, else 1. Entries
// named ".", ".." or containing "/" are skipped, and directories deeper than
// ENVFS_MAX_DEPTH below fileName are not entered.
int recursive_action(const char *fileName, unsigned int flags, recursive_action_fn fileAction,
		     recursive_action_fn dirAction, void *userData, unsigned int depth);

} // namespace vexmoor
