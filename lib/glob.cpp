// Wildcard expansion of path names, one directory at a time: the directory
// part of a pattern is expanded first when it holds wildcards, then each
// directory found is searched for the names that match the last part.

#include "errno.h"
#include "fnmatch.h"
#include "fs.h"
#include "glob.h"
#include "malloc.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

namespace {

// Bits that are accepted and do nothing.
constexpr int GLOB_IGNORED = 0x7e00;
constexpr int GLOB_ACCEPTED = GLOB_ERR | GLOB_MARK | GLOB_NOSORT | GLOB_DOOFFS | GLOB_NOCHECK |
			      GLOB_APPEND | GLOB_NOESCAPE | GLOB_PERIOD | GLOB_IGNORED;

// A name found in one directory.
struct globlink {
	globlink *next;
	char *name;
};

size_t offs_of(const glob_t *pglob)
{
	return (pglob->gl_flags & GLOB_DOOFFS) ? pglob->gl_offs : 0;
}

// strcmp order, null entries last.
int collated_compare(const void *a, const void *b)
{
	const char *s1 = *static_cast<char *const *>(a);
	const char *s2 = *static_cast<char *const *>(b);
	if (s1 == s2)
		return 0;
	if (!s1)
		return 1;
	if (!s2)
		return -1;
	return strcmp(s1, s2);
}

// Puts dirname and a "/" before each of the n names of array.
void prefix_array(const char *dirname, char **array, size_t n, bool add_slash)
{
	// The root's names are "/" and the name, not "//" and the name.
	const char *sep = strcmp(dirname, "/") ? "/" : "";
	for (size_t i = 0; i < n; i++) {
		size_t len = strlen(dirname) + strlen(sep) + strlen(array[i]) + (add_slash ? 2 : 1);
		char *s = static_cast<char *>(xmalloc(len));
		snprintf(s, len, "%s%s%s", dirname, sep, array[i]);
		free(array[i]);
		array[i] = s;
	}
}

// Appends the names of the list (newest first) to the result vector in the
// order they were found, taking them over.
void append_names(glob_t *pglob, globlink *names, size_t count)
{
	size_t offs = offs_of(pglob);
	size_t used = offs + pglob->gl_pathc;
	bool fresh = !pglob->gl_pathv;
	char **v = static_cast<char **>(xrealloc(pglob->gl_pathv, (used + count + 1) * sizeof(char *)));
	if (fresh)
		for (size_t i = 0; i < offs; i++)
			v[i] = nullptr;
	size_t i = used + count;
	for (globlink *l = names; l; l = l->next)
		v[--i] = l->name;
	v[used + count] = nullptr;
	pglob->gl_pathv = v;
	pglob->gl_pathc += count;
}

void free_list(globlink *l)
{
	while (l) {
		globlink *next = l->next;
		free(l);
		l = next;
	}
}

globlink *add_name(globlink *list, const char *name, int flags)
{
	size_t len = strlen(name) + ((flags & GLOB_MARK) ? 2 : 1);
	globlink *l = static_cast<globlink *>(xmalloc(sizeof(*l)));
	l->name = static_cast<char *>(xmalloc(len));
	memcpy(l->name, name, strlen(name) + 1);
	l->next = list;
	return l;
}

int glob_in_dir(const char *pattern, const char *directory, int flags, int (*errfunc)(const char *, int),
		glob_t *pglob)
{
	bool meta = glob_pattern_p(pattern, !(flags & GLOB_NOESCAPE));
	globlink *names = nullptr;
	size_t count = 0;

	DIR *dir = opendir(directory);
	if (!dir) {
		if ((errfunc && errfunc(directory, errno)) || (flags & GLOB_ERR))
			return GLOB_ABORTED;
	} else {
		int fnm_flags = ((flags & GLOB_NOESCAPE) ? FNM_NOESCAPE : 0) |
				((flags & GLOB_PERIOD) ? 0 : FNM_PERIOD);
		while (dirent *d = readdir(dir)) {
			const char *name = d->d_name;
			bool found = meta ? !fnmatch(pattern, name, fnm_flags)
					  : !strcmp(pattern, name) || !fnmatch(pattern, name, fnm_flags);
			if (!found)
				continue;
			names = add_name(names, name, flags);
			count++;
			if (!meta)
				break;
		}
		int saved = errno;
		(void)closedir(dir); // a listing has nothing to lose
		errno = saved;
	}

	if (!count && (flags & GLOB_NOCHECK)) {
		names = add_name(names, pattern, flags);
		count = 1;
	}

	pglob->gl_flags = flags | (meta ? GLOB_MAGCHAR : 0);
	if (count)
		append_names(pglob, names, count);
	free_list(names);
	return count ? 0 : GLOB_NOMATCH;
}

void free_names(glob_t *pglob, size_t from)
{
	size_t offs = offs_of(pglob);
	for (size_t i = from; i < pglob->gl_pathc; i++) {
		free(pglob->gl_pathv[offs + i]);
		pglob->gl_pathv[offs + i] = nullptr;
	}
	pglob->gl_pathc = from;
}

} // namespace

int glob_pattern_p(const char *pattern, int quote)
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

// How many directory levels with wildcards one pattern may expand: each
// level is a call of its own with a copy of the directory part, so a long
// word of "*/" would cost memory and stack in the square of its length (the
// board has 32 KiB of stack). No path of the board's file systems nests
// that deep; a deeper pattern matches nothing.
constexpr unsigned GLOB_MAX_DEPTH = 64;

static int glob_at(const char *pattern, int flags, int (*errfunc)(const char *, int),
		   glob_t *pglob, unsigned depth);

int glob(const char *pattern, int flags, int (*errfunc)(const char *, int), glob_t *pglob)
{
	if (!pattern || !pglob || (flags & ~GLOB_ACCEPTED)) {
		errno = EINVAL;
		return -1;
	}
	return glob_at(pattern, flags, errfunc, pglob, 0);
}

static int glob_at(const char *pattern, int flags, int (*errfunc)(const char *, int),
		   glob_t *pglob, unsigned depth)
{

	// A word without any pattern character or escape can only give
	// itself, found or not: no directory is read for it (reading one may
	// start an automount, which the command's own lookup starts anyway).
	if ((flags & GLOB_NOCHECK) && !(flags & (GLOB_MARK | GLOB_ERR)) && !errfunc &&
	    !glob_pattern_p(pattern, 0) && !strchr(pattern, '\\') &&
	    (!*pattern || pattern[strlen(pattern) - 1] != '/')) {
		if (!(flags & GLOB_APPEND)) {
			pglob->gl_pathc = 0;
			pglob->gl_pathv = nullptr;
		}
		pglob->gl_flags = flags;
		globlink *l = add_name(nullptr, pattern, flags);
		append_names(pglob, l, 1);
		free_list(l);
		return 0;
	}

	// The directory part and the name part, split at the last "/".
	const char *slash = strrchr(pattern, '/');
	const char *filename;
	char *dirname;
	if (!slash) {
		filename = pattern;
		dirname = xstrdup(".");
	} else if (slash == pattern) {
		filename = pattern + 1;
		dirname = xstrdup("/");
	} else {
		filename = slash + 1;
		size_t len = slash - pattern;
		dirname = static_cast<char *>(xmalloc(len + 1));
		memcpy(dirname, pattern, len);
		dirname[len] = 0;
	}
	scope_exit free_dirname([&] { free(dirname); });

	if (!*filename && strlen(dirname) > 1) {
		// "dir///" is "dir/": the slashes at the end count once.
		for (size_t n = strlen(dirname); n > 1 && dirname[n - 1] == '/';)
			dirname[--n] = 0;
		int ret = glob_at(dirname, flags | GLOB_MARK, errfunc, pglob, depth + 1);
		if (!ret)
			pglob->gl_flags = (pglob->gl_flags & ~GLOB_MARK) | (flags & GLOB_MARK);
		return ret;
	}

	if (!(flags & GLOB_APPEND)) {
		pglob->gl_pathc = 0;
		pglob->gl_pathv = nullptr;
	}
	// The names from here on are this call's.
	pglob->gl_flags = flags;
	size_t oldcount = pglob->gl_pathc;

	if (glob_pattern_p(dirname, !(flags & GLOB_NOESCAPE))) {
		glob_t dirs = {};
		int ret = depth >= GLOB_MAX_DEPTH
				  ? GLOB_NOMATCH
				  : glob_at(dirname,
					    (flags & (GLOB_ERR | GLOB_NOCHECK | GLOB_NOESCAPE)) | GLOB_NOSORT,
					    errfunc, &dirs, depth + 1);
		// Too deep: no directory, so the name part finds nothing either.
		if (ret == GLOB_NOMATCH && depth >= GLOB_MAX_DEPTH)
			ret = 0;
		if (ret)
			return ret;
		scope_exit free_dirs([&] { globfree(&dirs); });

		for (size_t i = 0; i < dirs.gl_pathc; i++) {
			size_t before = pglob->gl_pathc;
			ret = glob_in_dir(filename, dirs.gl_pathv[i], (flags & ~GLOB_NOCHECK) | GLOB_APPEND,
					  errfunc, pglob);
			if (ret == GLOB_NOMATCH)
				continue;
			if (ret) {
				free_names(pglob, oldcount);
				return ret;
			}
			prefix_array(dirs.gl_pathv[i], pglob->gl_pathv + offs_of(pglob) + before,
				     pglob->gl_pathc - before, flags & GLOB_MARK);
		}
		pglob->gl_flags = flags | GLOB_MAGCHAR;

		if (pglob->gl_pathc == oldcount) {
			if (!(flags & GLOB_NOCHECK))
				return GLOB_NOMATCH;
			globlink *l = add_name(nullptr, pattern, flags);
			append_names(pglob, l, 1);
			free_list(l);
		}
	} else {
		int ret = glob_in_dir(filename, dirname, flags, errfunc, pglob);
		if (ret)
			return ret;
		if (slash)
			prefix_array(dirname, pglob->gl_pathv + offs_of(pglob) + oldcount,
				     pglob->gl_pathc - oldcount, flags & GLOB_MARK);
	}

	char **added = pglob->gl_pathv + offs_of(pglob) + oldcount;
	size_t n = pglob->gl_pathc - oldcount;
	if (flags & GLOB_MARK) {
		for (size_t i = 0; i < n; i++) {
			struct stat s;
			// Every name was allocated with room for the mark.
			if (!stat(added[i], &s) && S_ISDIR(s.st_mode))
				strcat(added[i], "/");
		}
	}
	if (!(flags & GLOB_NOSORT))
		qsort(added, n, sizeof(char *), collated_compare);
	return 0;
}

void globfree(glob_t *pglob)
{
	if (!pglob->gl_pathv)
		return;
	size_t offs = offs_of(pglob);
	for (size_t i = 0; i < pglob->gl_pathc; i++)
		free(pglob->gl_pathv[offs + i]);
	free(pglob->gl_pathv);
	pglob->gl_pathv = nullptr;
	pglob->gl_pathc = 0;
}

} // namespace vexmoor
