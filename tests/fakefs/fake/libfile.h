// Test double of the path helpers of the file commands.
#pragma once

namespace vexmoor {

char *concat_path_file(const char *path, const char *filename);
char *concat_subpath_file(const char *path, const char *f);
int make_directory(const char *dir);
int unlink_recursive(const char *path, char **failedpath);

} // namespace vexmoor
