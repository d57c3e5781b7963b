// Formatted output and console I/O of the loader.
#pragma once

#include "compiler.h"
#include "types.h"

namespace vexmoor {

int vsnprintf(char *buf, size_t size, const char *fmt, va_list args);
int vsprintf(char *buf, const char *fmt, va_list args);
int snprintf(char *buf, size_t size, const char *fmt, ...) VEXMOOR_PRINTF(3, 4);
int sprintf(char *buf, const char *fmt, ...) VEXMOOR_PRINTF(2, 3);
[[nodiscard]] char *vasprintf(const char *fmt, va_list ap);
[[nodiscard]] char *asprintf(const char *fmt, ...) VEXMOOR_PRINTF(1, 2);

[[noreturn]] void panic(const char *fmt, ...) VEXMOOR_PRINTF(1, 2);

unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base);
long simple_strtol(const char *cp, char **endp, unsigned int base);
unsigned long long simple_strtoull(const char *cp, char **endp, unsigned int base);
// simple_strtoull that tells a number too large for 64 bits: 0, or -ERANGE
// (*res then holds the number modulo 2^64, *endp is set either way).
[[nodiscard]] int simple_strtoull_checked(const char *cp, char **endp, unsigned int base,
					  u64 *res);
u32 __div64_32(u64 *n, u32 base);

// Console (common/console.cpp).
int printf(const char *fmt, ...) VEXMOOR_PRINTF(1, 2);
int vprintf(const char *fmt, va_list args);
int getc();
int tstc();
// 1 from the moment a Ctrl-C is typed until the shell has seen it
// (ctrlc_handled): a command stopped by it leaves it for the loop around.
// Other keys typed meanwhile stay in the input ring.
int ctrlc();
void ctrlc_handled();
int fputs(int fd, const char *s);
int fprintf(int fd, const char *fmt, ...) VEXMOOR_PRINTF(2, 3);
int fputc(int fd, char c);
void console_putc(unsigned int ch, char c);
int console_puts(unsigned int ch, const char *str);
void console_flush();

inline int puts(const char *s)
{
	return fputs(1, s);
}

inline void putchar(char c)
{
	console_putc(2, c);
}

// Console stream masks.
constexpr unsigned CONSOLE_STDIN = 1;
constexpr unsigned CONSOLE_STDOUT = 2;
constexpr unsigned CONSOLE_STDERR = 4;

} // namespace vexmoor
