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

// path (empty when null), a "/" unless path ends in one, and filename
// without its leading "/" characters, as a new string.
char *concat_path_file(const char *path, const char *filename);
// The same, but null when f is "." or "..": the walk over a directory's
// entries skips them with it.
char *concat_subpath_file(const char *path, const char *f);
// Creates every missing directory along dir, like mkdir -p; 0 also when
// they all exist, else the negative error.
int make_directory(const char *dir);
// Write or read until size bytes are done. write_full returns at once a
// result of 0 or less; read_full returns the total so far at the end of the
// file and a negative result at once. Otherwise size.
int write_full(int fd, const void *buf, size_t size);
int read_full(int fd, void *buf, size_t size);

// Removes a file or a whole tree, entries before their directory. 0, or the
// positive errno of the step that failed, whose path *failedpath then
// points at (when failedpath is given).
int unlink_recursive(const char *path, char **failedpath);

} // namespace vexmoor
