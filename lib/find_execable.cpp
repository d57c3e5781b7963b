// Finding a script by name in a list of directories, as the shell's search
// of PATH does (common/find_execable.cpp gives it the variable).

#include "fs.h"
#include "libfile.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

int execable_file(const char *name)
{
	struct stat s;
	return !stat(name, &s) && S_ISREG(s.st_mode);
}

char *find_execable_in(const char *path, const char *filename)
{
	if (!path)
		return nullptr;

	// PATH is a script's value, as long as it makes it: without room for
	// its copy nothing is found.
	char *copy = strdup(path);
	if (!copy)
		return nullptr;
	char *found = nullptr;
	for (char *dir = copy; dir && !found;) {
		char *next = strchr(dir, ':');
		if (next)
			*next++ = 0;
		if (*dir) {
			found = concat_path_file(dir, filename);
			if (found && !execable_file(found)) {
				free(found);
				found = nullptr;
			}
		}
		dir = next;
	}
	free(copy);
	return found;
}

} // namespace vexmoor
