// The file calls before any file system exists: no path is found, no file
// opens, the current directory is the root. The file system core takes
// this file's place; until then a stand-in of the tests may replace these,
// so they are weak.

#include "errno.h"
#include "fs.h"

namespace vexmoor {

static int no_file()
{
	errno = ENOENT;
	return -ENOENT;
}

__attribute__((weak)) int open(const char *pathname, int flags, ...)
{
	return no_file();
}

__attribute__((weak)) int close(int fd)
{
	errno = EBADF;
	return -EBADF;
}

__attribute__((weak)) int stat(const char *filename, struct stat *s)
{
	return no_file();
}

__attribute__((weak)) int lstat(const char *filename, struct stat *s)
{
	return no_file();
}

__attribute__((weak)) int readlink(const char *pathname, char *buf, size_t bufsiz)
{
	return no_file();
}

__attribute__((weak)) const char *getcwd()
{
	return "/";
}

__attribute__((weak)) char *normalise_link(const char *pathname, const char *symlink)
{
	return nullptr;
}

// The root serves every path that no other mount claims.
constinit static char root_path[] = "/";

__attribute__((weak)) char *get_mounted_path(const char *path)
{
	return root_path;
}

} // namespace vexmoor
