// Path pieces: the last component of a path and the directory before it.

#include "libbb.h"
#include "string.h"

namespace vexmoor {

char *basename(char *path)
{
	char *slash = strrchr(path, '/');
	return slash ? slash + 1 : path;
}

char *dirname(char *path)
{
	// The result for a path without any "/", in writable storage as the
	// callers expect a char *.
	constinit static char dot[2] = ".";

	char *slash = strrchr(path, '/');
	if (!slash)
		return dot;
	if (slash == path)
		slash++;
	*slash = 0;
	return path;
}

} // namespace vexmoor
