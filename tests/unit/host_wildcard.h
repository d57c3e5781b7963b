// The host C library's fnmatch(3) and glob(3), the oracles of the wildcard
// tests. They live in their own file: the host's headers define the flag
// names as macros, which would hide the loader's constants of the same names.
#pragma once

#include <string>
#include <vector>

namespace hostwild {

int fnmatch(const std::string &pattern, const std::string &name, int flags);

struct glob_result {
	int ret;
	std::vector<std::string> names;
};

// glob(3) of pattern run in the host directory dir.
glob_result glob(const std::string &dir, const std::string &pattern, int flags);

// A fresh empty host directory; removed with everything in it by remove_tree.
std::string make_temp_dir();
void remove_tree(const std::string &dir);
void make_dir(const std::string &path);
void make_file(const std::string &path);

} // namespace hostwild
