// Removing a file or a whole directory tree, entries before their directory,
// at any depth: the walk keeps its place in the path, not on the stack.

#include "errno.h"
#include "fs.h"
#include "libbb.h"
#include "libfile.h"
#include "malloc.h"
#include "scope_exit.h"
#include "string.h"

namespace vexmoor {

// The path at which the last recursive removal stopped.
constinit static char unlink_recursive_failedpath[1024];

// The longest path the walk goes down to. The depth has no bound of its
// own; a crafted file system whose directories never end reaches this.
constexpr size_t UNLINK_PATH_MAX = 4096;

namespace {

// The first entry of dir other than "." and ".." as a new path below dir;
// null when the directory is empty (or cannot be read, which its removal
// then reports). Names that would leave the tree are passed over.
char *first_entry(const char *dir)
{
	DIR *d = opendir(dir);
	if (!d)
		return nullptr;
	char *path = nullptr;
	while (dirent *e = readdir(d)) {
		if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..") || strchr(e->d_name, '/'))
			continue;
		path = concat_path_file(dir, e->d_name);
		break;
	}
	(void)closedir(d); // a listing has nothing to lose
	return path;
}

} // namespace

int unlink_recursive(const char *path, char **failedpath)
{
	if (failedpath)
		*failedpath = nullptr;

	// A path that is not there has nothing to remove.
	struct stat s;
	if (lstat(path, &s))
		return 0;

	// cur goes down to the first entry of each directory and back up to
	// the parent once an entry is gone; root_len marks the top.
	char *cur = normalise_path(path);
	scope_exit free_cur([&] { free(cur); });
	const size_t root_len = strlen(cur);

	for (;;) {
		int ret = strlen(cur) > UNLINK_PATH_MAX ? -ENAMETOOLONG : lstat(cur, &s);
		if (!ret && S_ISDIR(s.st_mode)) {
			if (char *next = first_entry(cur)) {
				free(cur);
				cur = next;
				continue;
			}
			ret = rmdir(cur);
		} else if (!ret) {
			ret = unlink(cur);
		}
		if (ret) {
			safe_strncpy(unlink_recursive_failedpath, cur, sizeof(unlink_recursive_failedpath));
			if (failedpath)
				*failedpath = unlink_recursive_failedpath;
			return -ret;
		}
		if (strlen(cur) <= root_len)
			return 0;
		// Up to the directory that held what is gone; the entry that
		// follows it is that directory's first one now.
		char *slash = strrchr(cur, '/');
		slash[slash == cur ? 1 : 0] = 0;
	}
}

} // namespace vexmoor
