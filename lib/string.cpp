// String and memory routines of the loader. strncpy does not pad with NULs,
// strcasecmp folds ASCII letters only, _strchr and _strrchr find the NUL
// itself; memcpy and memset move whole words when the pointers allow it.

#include "string.h"

#include "malloc.h"

namespace vexmoor {

namespace {

// A word that may alias any object, for the word-at-a-time loops.
typedef unsigned long word __attribute__((__may_alias__));
constexpr size_t WORD = sizeof(word);

bool word_aligned(uintptr_t p)
{
	return (p & (WORD - 1)) == 0;
}

unsigned char fold(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

} // namespace

char *strcpy(char *dest, const char *src)
{
	char *d = dest;

	while ((*d++ = *src++) != '\0')
		;
	return dest;
}

char *strncpy(char *dest, const char *src, size_t n)
{
	// Stops after the NUL: the rest of dest keeps what it held.
	for (size_t i = 0; i < n; i++) {
		dest[i] = src[i];
		if (src[i] == '\0')
			break;
	}
	return dest;
}

char *strcat(char *dest, const char *src)
{
	strcpy(dest + strlen(dest), src);
	return dest;
}

char *strncat(char *dest, const char *src, size_t n)
{
	char *d = dest + strlen(dest);

	while (n-- && *src)
		*d++ = *src++;
	*d = '\0';
	return dest;
}

int strcmp(const char *a, const char *b)
{
	const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
	const unsigned char *q = reinterpret_cast<const unsigned char *>(b);

	while (*p && *p == *q) {
		p++;
		q++;
	}
	return *p - *q;
}

int strncmp(const char *a, const char *b, size_t n)
{
	const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
	const unsigned char *q = reinterpret_cast<const unsigned char *>(b);

	for (; n; n--, p++, q++) {
		if (*p != *q)
			return *p - *q;
		if (!*p)
			break;
	}
	return 0;
}

int strcasecmp(const char *a, const char *b)
{
	const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
	const unsigned char *q = reinterpret_cast<const unsigned char *>(b);

	for (;; p++, q++) {
		int c1 = fold(*p);
		int c2 = fold(*q);
		if (c1 != c2 || !c1)
			return c1 - c2;
	}
}

size_t strlen(const char *s)
{
	const char *p = s;

	while (*p)
		p++;
	return static_cast<size_t>(p - s);
}

size_t strnlen(const char *s, size_t n)
{
	size_t i = 0;

	while (i < n && s[i])
		i++;
	return i;
}

size_t strspn(const char *s, const char *accept)
{
	size_t count = 0;

	for (; s[count]; count++) {
		const char *a = accept;
		while (*a && *a != s[count])
			a++;
		if (!*a)
			break;
	}
	return count;
}

char *strpbrk(const char *s, const char *accept)
{
	for (; *s; s++)
		for (const char *a = accept; *a; a++)
			if (*a == *s)
				return const_cast<char *>(s);
	return nullptr;
}

char *_strchr(const char *s, int c)
{
	const char ch = static_cast<char>(c);

	for (; *s != ch; s++)
		if (*s == '\0')
			return nullptr;
	return const_cast<char *>(s);
}

char *_strrchr(const char *s, int c)
{
	const char ch = static_cast<char>(c);
	size_t i = strlen(s) + 1;

	// From the NUL backwards, so that the NUL itself can be found.
	while (i--)
		if (s[i] == ch)
			return const_cast<char *>(s + i);
	return nullptr;
}

char *strdup(const char *s)
{
	if (!s)
		return nullptr;

	size_t len = strlen(s) + 1;
	char *p = static_cast<char *>(malloc(len));
	if (p)
		memcpy(p, s, len);
	return p;
}

char *strtok(char *s, const char *delim)
{
	// One position shared by every caller.
	constinit static char *next = nullptr;

	if (!s)
		s = next;
	if (!s)
		return nullptr;

	s += strspn(s, delim);
	if (*s == '\0') {
		next = nullptr;
		return nullptr;
	}

	char *end = strpbrk(s, delim);
	if (end) {
		*end = '\0';
		next = end + 1;
	} else {
		next = nullptr;
	}
	return s;
}

void *memcpy(void *dest, const void *src, size_t n)
{
	unsigned char *d = static_cast<unsigned char *>(dest);
	const unsigned char *s = static_cast<const unsigned char *>(src);

	// Words only help when both pointers reach a word boundary together.
	if (word_aligned(reinterpret_cast<uintptr_t>(d) ^ reinterpret_cast<uintptr_t>(s))) {
		while (n && !word_aligned(reinterpret_cast<uintptr_t>(d))) {
			*d++ = *s++;
			n--;
		}

		word *dw = reinterpret_cast<word *>(d);
		const word *sw = reinterpret_cast<const word *>(s);
		while (n >= 4 * WORD) {
			word w0 = sw[0], w1 = sw[1], w2 = sw[2], w3 = sw[3];
			dw[0] = w0;
			dw[1] = w1;
			dw[2] = w2;
			dw[3] = w3;
			dw += 4;
			sw += 4;
			n -= 4 * WORD;
		}
		while (n >= WORD) {
			*dw++ = *sw++;
			n -= WORD;
		}
		d = reinterpret_cast<unsigned char *>(dw);
		s = reinterpret_cast<const unsigned char *>(sw);
	}

	while (n--)
		*d++ = *s++;
	return dest;
}

void *memmove(void *dest, const void *src, size_t n)
{
	unsigned char *d = static_cast<unsigned char *>(dest);
	const unsigned char *s = static_cast<const unsigned char *>(src);

	const uintptr_t from = reinterpret_cast<uintptr_t>(s);
	const uintptr_t to = reinterpret_cast<uintptr_t>(d);
	if (to <= from || to - from >= n)
		return memcpy(dest, src, n);

	// dest overlaps the end of src: copy from the end.
	while (n--)
		d[n] = s[n];
	return dest;
}

void *memset(void *s, int c, size_t n)
{
	unsigned char *d = static_cast<unsigned char *>(s);
	const unsigned char b = static_cast<unsigned char>(c);

	while (n && !word_aligned(reinterpret_cast<uintptr_t>(d))) {
		*d++ = b;
		n--;
	}

	if (n >= WORD) {
		word fill = static_cast<word>(-1) / 0xff * b; // b in every byte
		word *dw = reinterpret_cast<word *>(d);
		while (n >= 4 * WORD) {
			dw[0] = fill;
			dw[1] = fill;
			dw[2] = fill;
			dw[3] = fill;
			dw += 4;
			n -= 4 * WORD;
		}
		while (n >= WORD) {
			*dw++ = fill;
			n -= WORD;
		}
		d = reinterpret_cast<unsigned char *>(dw);
	}

	while (n--)
		*d++ = b;
	return s;
}

int memcmp(const void *a, const void *b, size_t n)
{
	const unsigned char *p = static_cast<const unsigned char *>(a);
	const unsigned char *q = static_cast<const unsigned char *>(b);

	for (; n; n--, p++, q++)
		if (*p != *q)
			return *p - *q;
	return 0;
}

} // namespace vexmoor
