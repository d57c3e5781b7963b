// The shell's search for a script by name: the directories of its variable
// PATH.

#include "environment.h"
#include "libfile.h"
#include "shell.h"

namespace vexmoor {

char *find_execable(const char *filename)
{
	return find_execable_in(getenv("PATH"), filename);
}

} // namespace vexmoor
