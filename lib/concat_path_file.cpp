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
	// Both parts may be the shell's text (a command word searched in PATH,
	// cp's arguments), as long as it is: null when the heap cannot hold
	// the path.
	return asprintf("%s%s%s", path, sep, filename);
}

char *concat_subpath_file(const char *path, const char *f)
{
	if (!strcmp(f, ".") || !strcmp(f, ".."))
		return nullptr;
	return concat_path_file(path, f);
}

} // namespace vexmoor
