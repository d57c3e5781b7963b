// What the shell needs of the file system, before any file system exists:
// no file can be read or found, no directory can be searched. Wildcard
// words therefore match nothing and stay as they are under GLOB_NOCHECK.
// The file system takes this file's place; until then a stand-in of the tests
// may replace these, so they are weak.

#include "errno.h"
#include "filetype.h"
#include "glob.h"
#include "libfile.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

__attribute__((weak)) char *find_execable(const char *filename)
{
	return nullptr;
}

__attribute__((weak)) int glob_pattern_p(const char *pattern, int quote)
{
	bool open_bracket = false;

	for (const char *p = pattern; *p; p++) {
		switch (*p) {
		case '?':
		case '*':
			return 1;
		case '\\':
			if (quote && p[1])
				p++;
			break;
		case '[':
			open_bracket = true;
			break;
		case ']':
			if (open_bracket)
				return 1;
			break;
		}
	}
	return 0;
}

// Flags without effect that callers may pass.
constexpr int GLOB_ACCEPTED = GLOB_ERR | GLOB_MARK | GLOB_NOSORT | GLOB_DOOFFS | GLOB_NOCHECK |
			      GLOB_APPEND | GLOB_NOESCAPE | GLOB_PERIOD | 0x7e00;

static int glob_add(glob_t *pglob, const char *name)
{
	size_t offs = (pglob->gl_flags & GLOB_DOOFFS) ? pglob->gl_offs : 0;
	size_t used = offs + pglob->gl_pathc;
	char **v = static_cast<char **>(realloc(pglob->gl_pathv, (used + 2) * sizeof(char *)));
	if (!v)
		return -ENOMEM;
	if (!pglob->gl_pathv)
		for (size_t i = 0; i < offs; i++)
			v[i] = nullptr;
	pglob->gl_pathv = v;
	v[used] = xstrdup(name);
	v[used + 1] = nullptr;
	pglob->gl_pathc++;
	return 0;
}

__attribute__((weak)) int glob(const char *pattern, int flags, int (*errfunc)(const char *, int), glob_t *pglob)
{
	if (!pattern || !pglob || (flags & ~GLOB_ACCEPTED)) {
		errno = EINVAL;
		return -1;
	}

	if (!(flags & GLOB_APPEND)) {
		pglob->gl_pathc = 0;
		pglob->gl_pathv = nullptr;
	}
	pglob->gl_flags = flags;
	if (glob_pattern_p(pattern, !(flags & GLOB_NOESCAPE)))
		pglob->gl_flags |= GLOB_MAGCHAR;

	// The directory of the pattern cannot be opened: it counts as empty,
	// unless the caller asked to stop at unreadable directories.
	if (flags & GLOB_ERR)
		return GLOB_ABORTED;
	if (!(flags & GLOB_NOCHECK))
		return GLOB_NOMATCH;
	return glob_add(pglob, pattern) ? GLOB_ABORTED : 0;
}

__attribute__((weak)) void globfree(glob_t *pglob)
{
	if (!pglob->gl_pathv)
		return;
	size_t offs = (pglob->gl_flags & GLOB_DOOFFS) ? pglob->gl_offs : 0;
	for (size_t i = 0; i < pglob->gl_pathc; i++)
		free(pglob->gl_pathv[offs + i]);
	free(pglob->gl_pathv);
	pglob->gl_pathv = nullptr;
	pglob->gl_pathc = 0;
}

} // namespace vexmoor
