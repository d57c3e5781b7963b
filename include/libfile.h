// Whole files and the search path of the shell.
#pragma once

#include "types.h"

namespace vexmoor {

// The whole file in a new buffer with one zero byte after its contents;
// its length goes to *size when size is not null. Null on any failure,
// with errno set.
void *read_file(const char *filename, size_t *size);

// The first executable regular file called filename in the directories
// of the variable PATH (separated by ":"), as a new string; null when none.
char *find_execable(const char *filename);

} // namespace vexmoor
