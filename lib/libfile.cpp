// Path and descriptor helpers over the file calls: joining paths, creating
// parent directories, and reading and writing whole counts.

#include "errno.h"
#include "fs.h"
#include "libfile.h"
#include "malloc.h"
#include "recursive_action.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// The caller owns the returned string and frees it. A null path counts as empty, and an empty path
// still gets the separator: "" and "x" give "/x", while "/mnt/" and "//x" give "/mnt/x".
char *concat_path_file(const char *path, const char *filename)
{
	if (!path)
		path = "";
	size_t len = strlen(path);
	const char *sep = len && path[len - 1] == '/' ? "" : "/";
	while (*filename == '/')
		filename++;
	char *s = asprintf("%s%s%s", path, sep, filename);
	if (!s)
		panic("ERROR: out of memory\n");
	return s;
}

char *concat_subpath_file(const char *path, const char *f)
{
	// These entries would lead a directory walk back to itself or its parent, so null here means
	// skip, not failure.
	if (!strcmp(f, ".") || !strcmp(f, ".."))
		return nullptr;
	return concat_path_file(path, f);
}

int make_directory(const char *dir)
{
	char *s = xstrdup(dir);
	char *p = s;
	int ret = 0;

	while (*p) {
		// Just after the next run of "/" characters, or at the end.
		while (*p && *p != '/')
			p++;
		while (*p == '/')
			p++;
		// The copy is cut here for one mkdir and then mended: "/mnt/x" tries "/", "/mnt/" and
		// "/mnt/x".
		char saved = *p;
		*p = 0;
		int r = mkdir(s, 0777);
		*p = saved;
		// A prefix that already exists is no failure.
		if (r && r != -EEXIST) {
			errno = -r;
			ret = r;
			break;
		}
	}
	free(s);
	return ret;
}

// Repeats short writes until size bytes are out. A zero or negative result is returned as it is,
// without the count already written.
int write_full(int fd, const void *buf, size_t size)
{
	const char *p = static_cast<const char *>(buf);
	size_t left = size;
	while (left) {
		ssize_t n = write(fd, p, left);
		if (n <= 0)
			return static_cast<int>(n);
		p += n;
		left -= static_cast<size_t>(n);
	}
	return static_cast<int>(size);
}

int read_full(int fd, void *buf, size_t size)
{
	char *p = static_cast<char *>(buf);
	size_t total = 0;
	while (total < size) {
		ssize_t n = read(fd, p + total, size - total);
		if (n < 0)
			return static_cast<int>(n);
		// End of file: the caller sees a count below size.
		if (n == 0)
			break;
		total += static_cast<size_t>(n);
	}
	return static_cast<int>(total);
}

// Where a recursive removal stopped.
constinit static char unlink_recursive_failedpath[CWD_SIZE];

namespace {

struct unlink_data {
	int error;
};

// Stops the walk at the first failing step and remembers where.
int unlink_step(const char *filename, unlink_data *data, int ret)
{
	if (!ret)
		return 1;
	snprintf(unlink_recursive_failedpath, sizeof(unlink_recursive_failedpath), "%s",
		 filename);
	// Kept positive; once nonzero, later callbacks remove nothing more.
	data->error = -ret;
	return 0;
}

int unlink_file(const char *filename, struct stat *st, void *user_data, int depth)
{
	auto *data = static_cast<unlink_data *>(user_data);
	if (data->error)
		return 0;
	return unlink_step(filename, data, unlink(filename));
}

int unlink_dir(const char *filename, struct stat *st, void *user_data, int depth)
{
	auto *data = static_cast<unlink_data *>(user_data);
	if (data->error)
		return 0;
	return unlink_step(filename, data, rmdir(filename));
}

} // namespace

// Returns 0 or a positive error number. *failedpath is set only on failure and points to a static
// buffer that the next call clears.
int unlink_recursive(const char *path, char **failedpath)
{
	unlink_data data = {};
	unlink_recursive_failedpath[0] = 0;
	// Depth first, since rmdir needs a directory already emptied.
	recursive_action(path, ACTION_RECURSE | ACTION_DEPTHFIRST, unlink_file, unlink_dir, &data,
			 0);
	if (data.error && failedpath)
		*failedpath = unlink_recursive_failedpath;
	return data.error;
}

} // namespace vexmoor
