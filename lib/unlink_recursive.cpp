// Removing a file or a whole directory tree, entries before their directory.

#include "fs.h"
#include "libbb.h"
#include "libfile.h"
#include "recursive_action.h"

namespace vexmoor {

// The path at which the last recursive removal stopped.
constinit static char unlink_recursive_failedpath[1024];

namespace {

struct data {
	int error;
};

// Records the first failure; every later step does nothing, which stops
// the removal there.
int record(const char *filename, int ret, data *d)
{
	if (!ret)
		return 1;
	safe_strncpy(unlink_recursive_failedpath, filename, sizeof(unlink_recursive_failedpath));
	d->error = -ret;
	return 0;
}

int file_action(const char *filename, struct stat *, void *userdata, int)
{
	data *d = static_cast<data *>(userdata);
	return d->error ? 0 : record(filename, unlink(filename), d);
}

int dir_action(const char *filename, struct stat *, void *userdata, int)
{
	data *d = static_cast<data *>(userdata);
	return d->error ? 0 : record(filename, rmdir(filename), d);
}

} // namespace

int unlink_recursive(const char *path, char **failedpath)
{
	data d = {};

	if (failedpath)
		*failedpath = nullptr;

	// A path that is not there has nothing to remove. A tree too deep to
	// walk leaves its deepest directory behind, so the removal of the
	// directories above it fails.
	recursive_action(path, ACTION_RECURSE | ACTION_DEPTHFIRST, file_action, dir_action, &d, 0);
	if (d.error && failedpath)
		*failedpath = unlink_recursive_failedpath;
	return d.error;
}

} // namespace vexmoor
