// Whole files, the search path of the shell, and the path, copy and removal
// helpers of the file commands.
#pragma once

#include "types.h"

namespace vexmoor {

// The whole file in a new buffer with one zero byte after its contents;
// its length goes to *size when size is not null. Null on any failure,
// with errno set.
[[nodiscard]] void *read_file(const char *filename, size_t *size);

// path (empty when null), a "/" unless path ends in one, then filename
// without its leading "/" characters: a new string.
// Null when the heap cannot hold the path.
[[nodiscard]] char *concat_path_file(const char *path, const char *filename);
// Null when f is "." or "..", else concat_path_file(path, f).
[[nodiscard]] char *concat_subpath_file(const char *path, const char *f);

// 1 when name (one link followed) is a regular file, else 0.
int execable_file(const char *name);
// The first executable regular file called filename in the directories of
// the list path (separated by ":", empty elements skipped), as a new
// string; null when none. (The shell's find_execable searches PATH.)
[[nodiscard]] char *find_execable_in(const char *path, const char *filename);

// write until size bytes are written: size, or the first result of 0 or
// less.
[[nodiscard]] int write_full(int fd, const void *buf, size_t size);
// read until size bytes are read: size, the total so far at the end of the
// file, or the first negative result.
[[nodiscard]] int read_full(int fd, void *buf, size_t size);

// Creates every missing directory along dir: 0 (also when all exist) or a
// negative error, which errno holds too.
[[nodiscard]] int make_directory(const char *dir);
// 0 on success, 1 on failure; the messages are printed here.
[[nodiscard]] int copy_file(const char *src, const char *dst, int verbose);
// Removes a file or a whole tree: 0, or the positive errno of the step that
// failed, whose path *failedpath (when given) then points at.
[[nodiscard]] int unlink_recursive(const char *path, char **failedpath);

} // namespace vexmoor
