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

// Puts dirname and a "/" before each of the n names of array. The names
// come from the file system and the pattern from the shell, so the heap may
// not hold them: GLOB_NOSPACE then, with the names not yet prefixed left as
// they were (the caller frees them all).
int prefix_array(const char *dirname, char **array, size_t n, bool add_slash)
{
	// The root's names are "/" and the name, not "//" and the name.
	const char *sep = strcmp(dirname, "/") ? "/" : "";
	for (size_t i = 0; i < n; i++) {
		size_t len;
		if (__builtin_add_overflow(strlen(dirname) + strlen(sep), strlen(array[i]), &len) ||
		    __builtin_add_overflow(len, add_slash ? 2 : 1, &len))
			return GLOB_NOSPACE;
		char *s = static_cast<char *>(malloc(len));
		if (!s)
			return GLOB_NOSPACE;
		snprintf(s, len, "%s%s%s", dirname, sep, array[i]);
		free(array[i]);
		array[i] = s;
	}
	return 0;
}

// Appends the names of the list (newest first) to the result vector in the
// order they were found, taking them over; GLOB_NOSPACE when the vector
// cannot grow, with the list and the vector as they were.
int append_names(glob_t *pglob, globlink *names, size_t count)
{
	size_t offs = offs_of(pglob);
	size_t used = offs + pglob->gl_pathc;
	bool fresh = !pglob->gl_pathv;
	size_t slots, bytes;
	if (__builtin_add_overflow(used, count + 1, &slots) ||
	    __builtin_mul_overflow(slots, sizeof(char *), &bytes))
		return GLOB_NOSPACE;
	char **v = static_cast<char **>(realloc(pglob->gl_pathv, bytes));
	if (!v)
		return GLOB_NOSPACE;
	if (fresh)
		for (size_t i = 0; i < offs; i++)
			v[i] = nullptr;
	size_t i = used + count;
	for (globlink *l = names; l; l = l->next)
		v[--i] = l->name;
	v[used + count] = nullptr;
	pglob->gl_pathv = v;
	pglob->gl_pathc += count;
	return 0;
}

// Frees the links; with names, also the names they still own (those not
// taken over by append_names).
void free_list(globlink *l, bool names = false)
{
	while (l) {
		globlink *next = l->next;
		if (names)
			free(l->name);
		free(l);
		l = next;
	}
}

// Puts a copy of name, with room for a mark, at the head of *list; false
// when the heap cannot hold it (the list is unchanged).
bool add_name(globlink **list, const char *name, int flags)
{
	size_t n = strlen(name);
	globlink *l = static_cast<globlink *>(malloc(sizeof(*l)));
	char *copy = l ? static_cast<char *>(malloc(n + ((flags & GLOB_MARK) ? 2 : 1))) : nullptr;
	if (!copy) {
		free(l);
		return false;
	}
	memcpy(copy, name, n + 1);
	l->name = copy;
	l->next = *list;
	*list = l;
	return true;
}

// The one result of a word that gives itself: a copy of the pattern
// appended to the vector.
int append_pattern(glob_t *pglob, const char *pattern, int flags)
{
	globlink *l = nullptr;
	if (!add_name(&l, pattern, flags))
		return GLOB_NOSPACE;
	int ret = append_names(pglob, l, 1);
	free_list(l, ret != 0);
	return ret;
}

int glob_in_dir(const char *pattern, const char *directory, int flags, int (*errfunc)(const char *, int),
		glob_t *pglob)
{
	bool meta = glob_pattern_p(pattern, !(flags & GLOB_NOESCAPE));
	globlink *names = nullptr;
	size_t count = 0;

	DIR *dir = opendir(directory);
	if (!dir) {
		// A directory whose path the heap cannot hold is no unreadable
		// one: the expansion cannot be done at all.
		if (errno == ENOMEM)
			return GLOB_NOSPACE;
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
			if (!add_name(&names, name, flags)) {
				(void)closedir(dir); // a listing has nothing to lose
				free_list(names, true);
				return GLOB_NOSPACE;
			}
			count++;
			if (!meta)
				break;
		}
		int saved = errno;
		(void)closedir(dir); // a listing has nothing to lose
		errno = saved;
	}

	if (!count && (flags & GLOB_NOCHECK)) {
		if (!add_name(&names, pattern, flags))
			return GLOB_NOSPACE;
		count = 1;
	}

	pglob->gl_flags = flags | (meta ? GLOB_MAGCHAR : 0);
	int ret = count ? append_names(pglob, names, count) : GLOB_NOMATCH;
	free_list(names, ret == GLOB_NOSPACE);
	return ret;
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
		return append_pattern(pglob, pattern, flags);
	}

	// The directory part and the name part, split at the last "/".
	const char *slash = strrchr(pattern, '/');
	const char *filename;
	char *dirname;
	if (!slash) {
		filename = pattern;
		dirname = strdup(".");
	} else if (slash == pattern) {
		filename = pattern + 1;
		dirname = strdup("/");
	} else {
		filename = slash + 1;
		size_t len = slash - pattern;
		dirname = static_cast<char *>(malloc(len + 1));
		if (dirname) {
			memcpy(dirname, pattern, len);
			dirname[len] = 0;
		}
	}
	if (!dirname)
		return GLOB_NOSPACE;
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
		// An expansion that fails part of the way may leave a vector.
		scope_exit free_dirs([&] { globfree(&dirs); });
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

		for (size_t i = 0; i < dirs.gl_pathc; i++) {
			size_t before = pglob->gl_pathc;
			ret = glob_in_dir(filename, dirs.gl_pathv[i], (flags & ~GLOB_NOCHECK) | GLOB_APPEND,
					  errfunc, pglob);
			if (ret == GLOB_NOMATCH)
				continue;
			if (!ret)
				ret = prefix_array(dirs.gl_pathv[i], pglob->gl_pathv + offs_of(pglob) + before,
						   pglob->gl_pathc - before, flags & GLOB_MARK);
			if (ret) {
				free_names(pglob, oldcount);
				return ret;
			}
		}
		pglob->gl_flags = flags | GLOB_MAGCHAR;

		if (pglob->gl_pathc == oldcount) {
			if (!(flags & GLOB_NOCHECK))
				return GLOB_NOMATCH;
			if (int err = append_pattern(pglob, pattern, flags))
				return err;
		}
	} else {
		int ret = glob_in_dir(filename, dirname, flags, errfunc, pglob);
		if (ret)
			return ret;
		if (slash) {
			ret = prefix_array(dirname, pglob->gl_pathv + offs_of(pglob) + oldcount,
					   pglob->gl_pathc - oldcount, flags & GLOB_MARK);
			if (ret) {
				free_names(pglob, oldcount);
				return ret;
			}
		}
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
