// Small utilities shared by the shell and the file commands: path pieces
// and strings.
#pragma once

#include "types.h"

namespace vexmoor {

// The last character of s when it is c, else null (also for a null or
// empty s).
char *last_char_is(const char *s, int c);
// Copies at most size - 1 characters and always terminates; a size of 0
// does nothing.
char *safe_strncpy(char *dst, const char *src, size_t size);
// The decimal text of i in a static buffer that the next call overwrites.
char *simple_itoa(unsigned int i);

// Just after the last "/" of path (empty when path ends in "/"), or path
// itself without any "/".
char *basename(char *path);
// Cuts path in place before its last "/"; "/" when that is the first
// character, "." (a static text) when path has no "/".
char *dirname(char *path);

} // namespace vexmoor
