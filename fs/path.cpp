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

// Whether the component starting at s is "." (1) or ".." (2), up to a "/"
// or the end; 0 for any other.
static size_t dot_component(const char *s)
{
	if (s[0] != '.')
		return 0;
	if (s[1] == '/' || !s[1])
		return 1;
	return s[1] == '.' && (s[2] == '/' || !s[2]) ? 2 : 0;
}

// The output is written over the input, which it never overtakes. Each ".."
// goes back to the separator before the previous component by scanning the
// output, so neither the depth nor the length of a path is bounded here:
// a path is as long as the shell text that names it, so the heap may not
// hold it (null then). Every file call comes here: the parts are copied
// once, and a component is looked at once.
char *normalise_path(const char *pathname)
{
	const char *dir = getcwd();
	const size_t path_len = strlen(pathname);
	const size_t dir_len = strlen(dir);
	size_t len = path_len + dir_len + 2;
	char *buf = static_cast<char *>(malloc(len));
	if (!buf)
		return nullptr;

	// An absolute path is copied as it stands (from the buffer's start, so
	// that whole words move and a plain path is only scanned below); a
	// relative one after the directory and a "/".
	if (*pathname == '/') {
		memcpy(buf, pathname, path_len + 1);
	} else {
		memcpy(buf, dir, dir_len);
		buf[dir_len] = '/';
		memcpy(buf + dir_len + 1, pathname, path_len + 1);
	}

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
		const size_t dots = dot_component(buf + in);
		if (dots == 1) {
			in += 1;
			continue;
		}
		if (dots == 2) {
			in += 2;
			if (out > 1) {
				out--;
				while (out > 0 && buf[out - 1] != '/')
					out--;
			}
			continue;
		}
		if (in == out) {
			while (buf[in] && buf[in] != '/')
				in++;
			out = in;
		} else {
			while (buf[in] && buf[in] != '/')
				buf[out++] = buf[in++];
		}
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
