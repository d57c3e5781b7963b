// Creating a directory together with every missing directory above it.

#include "errno.h"
#include "fs.h"
#include "libfile.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

int make_directory(const char *dir)
{
	// The path is the shell's text, as long as it is.
	char *s = strdup(dir);
	if (!s) {
		errno = ENOMEM;
		return -ENOMEM;
	}
	char *c = s;
	int ret = 0;

	// "/mnt/x" tries "/", then "/mnt/", then "/mnt/x": each prefix ends
	// just after a run of "/" or at the end.
	for (;;) {
		while (*c && *c != '/')
			c++;
		while (*c == '/')
			c++;
		char saved = *c;
		*c = 0;
		ret = mkdir(s, 0777);
		*c = saved;
		if (ret && ret != -EEXIST)
			break;
		ret = 0;
		if (!saved)
			break;
	}
	free(s);
	if (ret)
		errno = -ret;
	return ret;
}

} // namespace vexmoor
