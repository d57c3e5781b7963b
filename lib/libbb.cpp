// Path pieces (the last component of a path and the directory before it)
// and small string helpers.

#include "libbb.h"
#include "string.h"

namespace vexmoor {

char *basename(char *path)
{
	char *slash = strrchr(path, '/');
	return slash ? slash + 1 : path;
}

char *dirname(char *path)
{
	// The result for a path without any "/", in writable storage as the
	// callers expect a char *.
	constinit static char dot[2] = ".";

	char *slash = strrchr(path, '/');
	if (!slash)
		return dot;
	if (slash == path)
		slash++;
	*slash = 0;
	return path;
}

} // namespace vexmoor

namespace vexmoor {

char *last_char_is(const char *s, int c)
{
	if (!s || !*s)
		return nullptr;
	const char *last = s + strlen(s) - 1;
	return *last == c ? const_cast<char *>(last) : nullptr;
}

char *safe_strncpy(char *dst, const char *src, size_t size)
{
	if (!size)
		return dst;
	size_t n = strnlen(src, size - 1);
	memcpy(dst, src, n);
	dst[n] = 0;
	return dst;
}

char *simple_itoa(unsigned int i)
{
	// Room for the digits of any 64-bit number and the terminator.
	constinit static char buf[22];
	char *p = buf + sizeof(buf) - 1;

	*p = 0;
	do {
		*--p = static_cast<char>('0' + i % 10);
		i /= 10;
	} while (i);
	return p;
}

} // namespace vexmoor
