// ls: list files and directories, in columns or one long line each, and
// optionally every subdirectory below them.

#include "command.h"
#include "fs.h"
#include "getopt.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"
#include "stringlist.h"

namespace vexmoor {

constexpr unsigned LS_RECURSIVE = 1;
constexpr unsigned LS_SHOWARG = 2;
constexpr unsigned LS_COLUMN = 4;

// How many directories deep a recursive listing goes below its start: a
// file system that loops back on itself must not make it endless.
constexpr unsigned LS_MAX_DEPTH = 32;

constexpr size_t LINK_TEXT_MAX = 1023;

// "Is a directory" for a listing: the directory bit of the mode.
static bool is_dir(const struct stat &s)
{
	return s.st_mode & S_IFDIR;
}

// The whole line is made before any of it is printed: reading a link may
// make its driver print a message, which must not land inside the line.
static void ls_one(const char *name, const char *fullname, const struct stat *s)
{
	char modestr[11];
	int namelen = static_cast<int>(strlen(name));
	char realname[LINK_TEXT_MAX + 1];
	bool link = false;

	mkmodestr(s->st_mode, modestr);
	if (S_ISLNK(s->st_mode)) {
		memset(realname, 0, sizeof(realname));
		link = !readlink(fullname, realname, LINK_TEXT_MAX);
	}
	printf("%s %10llu %*.*s", modestr, static_cast<unsigned long long>(s->st_size), namelen, namelen,
	       name);
	if (link)
		printf(" -> %s", realname);
	printf("\n");
}

// An entry's path below path; null when it cannot be allocated.
static char *entry_path(const char *path, const char *name)
{
	return asprintf("%s/%s", path, name);
}

// An entry that cannot be looked at is named with its error; the listing
// goes on with the next.
static void ls_failed(const char *full, const char *name)
{
	printf("ls: %s: %s\n", full ? full : name, full ? errno_str() : strerror(ENOMEM));
}

// Names to be listed in columns, gathered first and sorted once: inserting
// each into a sorted list took a time that grew with the square of their
// number (50,000 names: seconds).
struct ls_names {
	char **names;
	size_t count;
	size_t room;
};

// A copy of name joins the names; false when it cannot be held.
static bool names_add(ls_names *n, const char *name)
{
	if (n->count == n->room) {
		size_t room = n->room ? n->room * 2 : 64;
		size_t bytes;
		if (__builtin_mul_overflow(room, sizeof(char *), &bytes))
			return false;
		auto *grown = static_cast<char **>(realloc(n->names, bytes));
		if (!grown)
			return false;
		n->names = grown;
		n->room = room;
	}
	char *copy = strdup(name);
	if (!copy)
		return false;
	n->names[n->count++] = copy;
	return true;
}

// Sorts a[0..count) by strcmp, merging runs of doubling length through
// tmp (count entries): n log n comparisons.
static void merge_sort(char **a, char **tmp, size_t count)
{
	for (size_t width = 1; width < count; width *= 2) {
		for (size_t lo = 0; lo < count; lo += 2 * width) {
			size_t mid = lo + width < count ? lo + width : count;
			size_t hi = mid + width < count ? mid + width : count;
			size_t i = lo, j = mid, k = lo;
			while (i < mid && j < hi)
				tmp[k++] = strcmp(a[j], a[i]) < 0 ? a[j++] : a[i++];
			while (i < mid)
				tmp[k++] = a[i++];
			while (j < hi)
				tmp[k++] = a[j++];
		}
		for (size_t k = 0; k < count; k++)
			a[k] = tmp[k];
	}
}

// Prints the names in columns in strcmp order (as a list sorted on
// insertion holds them) and frees them.
static void names_print(ls_names *n)
{
	char **tmp = n->count ? static_cast<char **>(malloc(n->count * sizeof(char *))) : nullptr;
	if (n->count && !tmp)
		printf("ls: %s\n", strerror(ENOMEM));
	if (tmp)
		merge_sort(n->names, tmp, n->count);
	free(tmp);
	string_list sl;
	string_list_init(&sl);
	for (size_t i = 0; i < n->count; i++) {
		if (string_list_add_asprintf(&sl, "%s", n->names[i]))
			printf("ls: %s: %s\n", n->names[i], strerror(ENOMEM));
		free(n->names[i]);
	}
	free(n->names);
	*n = {};
	string_list_print_by_column(&sl);
	string_list_free(&sl);
}

// The directories a recursive listing is in, from the one being listed up
// to where it started: a directory met again on this path would make the
// walk go round until its depth bound.
struct ls_walk {
	const ls_walk *up;
	const char *path;
	unsigned long dev;
	unsigned long ino;
};

// The directory on the walk that s is, if its file system tells the
// identity of its directories (a non-zero inode number).
static const ls_walk *on_walk(const ls_walk *walk, const struct stat &s)
{
	if (!s.st_ino)
		return nullptr;
	for (; walk; walk = walk->up)
		if (walk->ino == s.st_ino && walk->dev == s.st_dev)
			return walk;
	return nullptr;
}

static int ls(const char *path, unsigned flags, unsigned depth, const ls_walk *up)
{
	struct stat s;

	if (lstat(path, &s))
		return -errno;
	// Not through printf, whose buffer would cut a long path.
	if ((flags & LS_SHOWARG) && is_dir(s)) {
		puts(path);
		puts(":\n");
	}
	if (!is_dir(s)) {
		ls_one(path, path, &s);
		return 0;
	}

	DIR *dir = opendir(path);
	if (!dir)
		return -errno;

	ls_names names{};
	while (dirent *d = readdir(dir)) {
		if (flags & LS_COLUMN) {
			if (!names_add(&names, d->d_name))
				ls_failed(nullptr, d->d_name);
			continue;
		}
		char *full = entry_path(path, d->d_name);
		struct stat es;
		if (full && !lstat(full, &es))
			ls_one(d->d_name, full, &es);
		else
			ls_failed(full, d->d_name);
		free(full);
	}
	(void)closedir(dir); // a listing has nothing to lose
	if (flags & LS_COLUMN)
		names_print(&names);

	if (!(flags & LS_RECURSIVE))
		return 0;

	if (depth >= LS_MAX_DEPTH) {
		printf("%s: more than %u directories deep: not entered\n", path, LS_MAX_DEPTH);
		return 0;
	}

	dir = opendir(path);
	if (!dir) {
		errno = ENOENT;
		return -ENOENT;
	}
	const ls_walk here = {.up = up, .path = path, .dev = s.st_dev, .ino = s.st_ino};
	while (dirent *d = readdir(dir)) {
		// A crafted file system could give names that lead out of the
		// tree or back into it.
		if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..") || strchr(d->d_name, '/'))
			continue;
		char *full = entry_path(path, d->d_name);
		struct stat es;
		if (!full || lstat(full, &es)) {
			// Column mode has not looked at the entry yet.
			if (flags & LS_COLUMN)
				ls_failed(full, d->d_name);
			free(full);
			continue;
		}
		if (is_dir(es)) {
			char *norm = normalise_path(full);
			if (!norm) {
				errno = ENOMEM;
				ls_failed(full, d->d_name);
			} else if (const ls_walk *loop = on_walk(&here, es))
				printf("%s: a loop back to %s: not entered\n", norm, loop->path);
			else
				ls(norm, flags, depth + 1, &here);
			free(norm);
		}
		free(full);
	}
	(void)closedir(dir); // a listing has nothing to lose
	return 0;
}

static int do_ls(int argc, char *argv[])
{
	unsigned flags = LS_COLUMN;
	int opt;

	while ((opt = getopt(argc, argv, "RCl")) > 0) {
		switch (opt) {
		case 'R':
			flags |= LS_RECURSIVE | LS_SHOWARG;
			break;
		case 'C':
			flags |= LS_COLUMN;
			break;
		case 'l':
			flags &= ~LS_COLUMN;
			break;
		}
	}

	if (argc - optind > 1)
		flags |= LS_SHOWARG;

	if (optind == argc) {
		// The current directory may have been removed meanwhile.
		if (ls(getcwd(), flags, 0, nullptr)) {
			printf("%s: %s: %s\n", argv[0], getcwd(), errno_str());
			return COMMAND_ERROR;
		}
		return COMMAND_SUCCESS;
	}

	ls_names names{};
	for (int i = optind; i < argc; i++) {
		struct stat s;
		if (lstat(argv[i], &s)) {
			printf("%s: %s: %s\n", argv[0], argv[i], errno_str());
			continue;
		}
		if (is_dir(s))
			continue;
		if (!(flags & LS_COLUMN))
			ls_one(argv[i], argv[i], &s);
		else if (!names_add(&names, argv[i]))
			ls_failed(nullptr, argv[i]);
	}
	names_print(&names);

	for (int i = optind; i < argc; i++) {
		struct stat s;
		if (lstat(argv[i], &s) || !is_dir(s))
			continue;
		if (ls(argv[i], flags, 0, nullptr))
			perror("ls");
	}
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(ls) = {
	.name = "ls",
	.cmd = do_ls,
	.usage = "list a file or directory",
	.help = "Usage: ls [OPTIONS] [FILES]\n"
		"List information about the FILEs (the current directory by default).\n"
		"-R\tlist subdirectories recursively\n",
};

} // namespace vexmoor
