// Wildcard expansion of path names, as the shell uses it for words.
#pragma once

#include "types.h"

namespace vexmoor {

struct stat;
struct dirent;

struct glob_t {
	size_t gl_pathc;
	char **gl_pathv;
	size_t gl_offs;
	int gl_flags;
	void (*gl_closedir)(void *);
	dirent *(*gl_readdir)(void *);
	void *(*gl_opendir)(const char *);
	int (*gl_lstat)(const char *, struct stat *);
	int (*gl_stat)(const char *, struct stat *);
};

constexpr int GLOB_ERR = 1;
constexpr int GLOB_MARK = 2;
constexpr int GLOB_NOSORT = 4;
constexpr int GLOB_DOOFFS = 8;
constexpr int GLOB_NOCHECK = 16;
constexpr int GLOB_APPEND = 32;
constexpr int GLOB_NOESCAPE = 64;
constexpr int GLOB_PERIOD = 128;
constexpr int GLOB_MAGCHAR = 256;

// The heap could not hold a name or the vector: what was found before this
// call stays, nothing of it.
constexpr int GLOB_NOSPACE = 1;
constexpr int GLOB_ABORTED = 2;
constexpr int GLOB_NOMATCH = 3;

[[nodiscard]] int glob(const char *pattern, int flags, int (*errfunc)(const char *, int),
		       glob_t *pglob);
void globfree(glob_t *pglob);
// 1 when pattern holds "*", "?" or a "[" with a "]" after it; with quote
// set, a backslash hides the character after it.
int glob_pattern_p(const char *pattern, int quote);

} // namespace vexmoor
