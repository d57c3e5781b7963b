// Joining a directory and a name into one path.

#include "libfile.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

char *concat_path_file(const char *path, const char *filename)
{
	if (!path)
		path = "";
	size_t len = strlen(path);
	const char *sep = (len && path[len - 1] == '/') ? "" : "/";
	while (*filename == '/')
		filename++;
	// A small allocation, which like the other never-failing ones ends the
	// program when it fails: callers use the path at once.
	char *s = asprintf("%s%s%s", path, sep, filename);
	if (!s)
		panic("ERROR: out of memory\n");
	return s;
}

char *concat_subpath_file(const char *path, const char *f)
{
	if (!strcmp(f, ".") || !strcmp(f, ".."))
		return nullptr;
	return concat_path_file(path, f);
}

} // namespace vexmoor
