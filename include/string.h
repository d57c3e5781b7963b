// String and memory routines of the loader.
#pragma once

#include "types.h"

namespace vexmoor {

char *strcpy(char *dest, const char *src);
char *strncpy(char *dest, const char *src, size_t n);
char *strcat(char *dest, const char *src);
char *strncat(char *dest, const char *src, size_t n);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
int strcasecmp(const char *a, const char *b);
size_t strlen(const char *s);
size_t strnlen(const char *s, size_t n);
size_t strspn(const char *s, const char *accept);
char *strpbrk(const char *s, const char *accept);
char *_strchr(const char *s, int c);
char *_strrchr(const char *s, int c);
[[nodiscard]] char *strdup(const char *s);
char *strtok(char *s, const char *delim);
void *memcpy(void *dest, const void *src, size_t n);
void *memmove(void *dest, const void *src, size_t n);
void *memset(void *s, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);

inline char *strchr(const char *s, int c)
{
	return _strchr(s, c);
}

inline char *strrchr(const char *s, int c)
{
	return _strrchr(s, c);
}

// Error texts.
const char *strerror(int errnum);
const char *errno_str();
void perror(const char *s);

// Size suffixes K, M, G (and an optional "iB"). A number too large for 64
// bits wraps here: what reads a number from outside uses the checked forms.
unsigned long long strtoull_suffix(const char *str, char **endp, int base);
unsigned long strtoul_suffix(const char *str, char **endp, int base);
// strtoull_suffix that tells a number too large for 64 bits, in its digits
// or once multiplied by its suffix: 0, or -ERANGE (*endp is set either way).
[[nodiscard]] int strtoull_suffix_checked(const char *str, char **endp, int base,
					  u64 *val);
// strtoull_suffix_checked in base 0 for a number typed by the user: one
// above max (or too large for 64 bits) prints "NUMBER: number too large\n"
// (the number as written) and gives -ERANGE.
[[nodiscard]] int parse_suffix_number(const char *str, char **endp, u64 *val,
				      u64 max = ~static_cast<u64>(0));
// The same without a suffix, read as simple_strtoull reads it in base
// (0: 0x hexadecimal, a leading 0 octal, else decimal): for a count, an
// address or a value typed by the user. With who, the message starts with
// "WHO: ".
[[nodiscard]] int parse_number(const char *str, char **endp, unsigned base, u64 *val,
			       u64 max = ~static_cast<u64>(0), const char *who = nullptr);
// An address (or an offset from one) on the board, typed by the user: the
// board's addresses are 32-bit, and a wider number would wrap round to
// another address, in the simulation as on the board.
[[nodiscard]] int parse_address(const char *str, unsigned base, unsigned long *addr);
// A 32-bit number as simple_strtol reads it in base 0, a leading "-"
// negating it: from -2^31 to 2^32 - 1, a negative one in two's complement;
// anything else is refused with the message above.
[[nodiscard]] int parse_number_32(const char *str, char **endp, u32 *val,
				  const char *who = nullptr);

void qsort(void *base, size_t nel, size_t width, int (*comp)(const void *, const void *));

} // namespace vexmoor
