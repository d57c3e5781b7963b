// Removing a file or a whole directory tree, entries before their directory,
// through the directory walker (whose bounds end the walk of any tree).

#include "errno.h"
#include "fs.h"
#include "libbb.h"
#include "libfile.h"
#include "malloc.h"
#include "recursive_action.h"
#include "scope_exit.h"
#include "string.h"

namespace vexmoor {

// The path at which the last recursive removal stopped.
constinit static char unlink_recursive_failedpath[1024];

namespace {

// The error of the first failing step; every step after it does nothing.
struct unlink_data {
	int error;
};

// One removal (unlink for files and links, rmdir for directories); the
// first that fails is recorded and stops the walk.
template <int (*remove)(const char *)>
int remove_step(const char *path, struct stat *, void *data, int)
{
	unlink_data &d = *static_cast<unlink_data *>(data);
	if (d.error)
		return 0;
	int ret = remove(path);
	if (!ret)
		return 1;
	d.error = -ret;
	safe_strncpy(unlink_recursive_failedpath, path, sizeof(unlink_recursive_failedpath));
	return 0;
}

} // namespace

int unlink_recursive(const char *path, char **failedpath)
{
	if (failedpath)
		*failedpath = nullptr;

	// A path that is not there has nothing to remove; one that the heap
	// cannot hold cannot be looked at.
	struct stat s;
	if (int err = lstat(path, &s))
		return err == -ENOMEM ? ENOMEM : 0;

	char *cur = normalise_path(path);
	scope_exit free_cur([&] { free(cur); });
	if (!cur)
		return ENOMEM;

	unlink_data data = {};
	recursive_action_fault fault;
	if (recursive_action(cur, ACTION_RECURSE | ACTION_DEPTHFIRST, remove_step<unlink>, remove_step<rmdir>,
			     &data, 0, &fault))
		return 0;
	if (!data.error) {
		// The walk itself stopped before any step failed.
		data.error = fault.error ? fault.error : EIO;
		safe_strncpy(unlink_recursive_failedpath, fault.path, sizeof(unlink_recursive_failedpath));
	}
	if (failedpath)
		*failedpath = unlink_recursive_failedpath;
	return data.error;
}

} // namespace vexmoor
