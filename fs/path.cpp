// Path names of the file tree: normalisation against the current directory,
// the target of a link's text, the current directory itself and the mode
// text of a long listing.

#include "fs-private.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

constinit static char *cwd;

const char *getcwd()
{
	return cwd ? cwd : "/";
}

int fs_set_cwd(const char *path)
{
	size_t len = strlen(path);
	if (len >= CWD_SIZE)
		return -ENAMETOOLONG;
	if (!cwd)
		cwd = static_cast<char *>(xzalloc(CWD_SIZE));
	memcpy(cwd, path, len + 1);
	return 0;
}

// True when the component starting at s is exactly name (up to a "/" or the
// end).
static bool component_is(const char *s, const char *name)
{
	size_t n = strlen(name);
	return !strncmp(s, name, n) && (s[n] == '/' || s[n] == 0);
}

// The output is written over the input, which it never overtakes. Each ".."
// goes back to the separator before the previous component by scanning the
// output, so neither the depth nor the length of a path is bounded here:
// a path is as long as the shell text that names it, so the heap may not
// hold it (null then).
char *normalise_path(const char *pathname)
{
	const char *dir = getcwd();
	size_t len = strlen(pathname) + strlen(dir) + 2;
	char *buf = static_cast<char *>(malloc(len));
	if (!buf)
		return nullptr;

	buf[0] = 0;
	if (*pathname != '/')
		strcpy(buf, dir);
	strcat(buf, "/");
	strcat(buf, pathname);

	size_t in = 0;
	size_t out = 0;
	while (buf[in]) {
		if (buf[in] == '/') {
			if (out == 0 || buf[out - 1] != '/')
				buf[out++] = '/';
			in++;
			continue;
		}
		// At the start of a component: the output ends with "/".
		if (component_is(buf + in, ".")) {
			in += 1;
			continue;
		}
		if (component_is(buf + in, "..")) {
			in += 2;
			if (out > 1) {
				out--;
				while (out > 0 && buf[out - 1] != '/')
					out--;
			}
			continue;
		}
		while (buf[in] && buf[in] != '/')
			buf[out++] = buf[in++];
	}

	if (out > 1 && buf[out - 1] == '/')
		out--;
	if (out == 0)
		buf[out++] = '/';
	buf[out] = 0;
	return buf;
}

char *fs_link_target(const char *link, const char *text)
{
	if (*text == '/')
		return normalise_path(text);

	// The text is read from the link's directory, and "." and ".." are
	// resolved wherever they stand in it.
	const size_t dirlen = static_cast<size_t>(strrchr(link, '/') - link);
	const size_t textlen = strlen(text);
	char *joined = static_cast<char *>(malloc(dirlen + textlen + 2));
	if (!joined)
		return nullptr;
	memcpy(joined, link, dirlen);
	joined[dirlen] = '/';
	memcpy(joined + dirlen + 1, text, textlen + 1);
	char *target = normalise_path(joined);
	free(joined);
	return target;
}

// A relative link is made absolute against the current directory first
// ("rel" read in /a names a file below /a).
char *normalise_link(const char *pathname, const char *symlink)
{
	if (*symlink == '/')
		return normalise_path(symlink);
	char *link = normalise_path(pathname);
	if (!link)
		return nullptr;
	char *target = fs_link_target(link, symlink);
	free(link);
	return target;
}

char *mkmodestr(unsigned long mode, char *str)
{
	static constexpr struct {
		unsigned long type;
		char c;
	} types[] = {
		{S_IFIFO, 'f'}, {S_IFCHR, 'c'}, {S_IFDIR, 'd'}, {S_IFBLK, 'b'},
		{S_IFREG, '-'}, {S_IFLNK, 'l'}, {S_IFSOCK, 's'},
	};
	static constexpr char rwx[] = "rwx";

	str[0] = '?';
	for (const auto &t : types)
		if ((mode & S_IFMT) == t.type)
			str[0] = t.c;

	for (int k = 8; k >= 0; k--)
		str[9 - k] = (mode & (1ul << k)) ? rwx[(8 - k) % 3] : '-';

	if (mode & S_ISUID)
		str[3] = (mode & 0100) ? 's' : 'S';
	if (mode & S_ISGID)
		str[6] = (mode & 010) ? 's' : 'S';
	if (mode & S_ISVTX)
		str[9] = (mode & 01) ? 't' : 'T';
	str[10] = 0;
	return str;
}

} // namespace vexmoor
