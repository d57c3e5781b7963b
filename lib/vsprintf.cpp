// The formatted output engine (vsnprintf and its wrappers, asprintf; panic is
// common/panic.cpp), the simple_strto* number parsers and the 64-by-32-bit
// division that prints 64-bit numbers on a core without a 64-bit divide
// instruction.

#include "ctype.h"
#include "errno.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

#include <limits>

namespace vexmoor {

namespace {

// Flag bits of one conversion.
constexpr unsigned ZEROPAD = 1;
constexpr unsigned SIGN = 2;
constexpr unsigned PLUS = 4;
constexpr unsigned SPACE = 8;
constexpr unsigned LEFT = 16;
constexpr unsigned SMALL = 32;
constexpr unsigned SPECIAL = 64;

// Pointers below this are taken for a null pointer by %s.
constexpr uintptr_t NULL_PAGE = 4096;

// The output: characters that do not fit are dropped but counted.
struct sink {
	char *buf;
	size_t size;
	size_t pos;

	void put(char c)
	{
		if (pos < size)
			buf[pos] = c;
		pos++;
	}

	void repeat(char c, int n)
	{
		while (n-- > 0)
			put(c);
	}
};

unsigned digit_value(char c)
{
	if (isdigit(c))
		return c - '0';
	return static_cast<unsigned>(toupper(c)) - 'A' + 10;
}

int skip_atoi(const char **s)
{
	int i = 0;

	while (isdigit(**s))
		i = i * 10 + *((*s)++) - '0';
	return i;
}

// One remainder digit of num in the base; num becomes the quotient.
unsigned do_div(u64 &num, unsigned base)
{
	if (num >> 32)
		return __div64_32(&num, base);

	u32 low = static_cast<u32>(num);
	num = low / base;
	return low % base;
}

void number(sink &out, u64 num, unsigned base, int size, int precision, unsigned type)
{
	const char *digits = (type & SMALL) ? "0123456789abcdef" : "0123456789ABCDEF";
	char tmp[66];
	char sign = 0;
	int i = 0;

	if (type & LEFT)
		type &= ~ZEROPAD;
	const char pad = (type & ZEROPAD) ? '0' : ' ';

	if (type & SIGN) {
		if (static_cast<s64>(num) < 0) {
			sign = '-';
			num = -num;
			size--;
		} else if (type & PLUS) {
			sign = '+';
			size--;
		} else if (type & SPACE) {
			sign = ' ';
			size--;
		}
	}
	if (type & SPECIAL) {
		if (base == 16)
			size -= 2;
		else if (base == 8)
			size--;
	}

	if (num == 0)
		tmp[i++] = '0';
	else
		while (num != 0)
			tmp[i++] = digits[do_div(num, base)];

	if (i > precision)
		precision = i;
	size -= precision;

	if (!(type & (ZEROPAD | LEFT))) {
		out.repeat(' ', size);
		size = 0;
	}
	if (sign)
		out.put(sign);
	if (type & SPECIAL) {
		if (base == 8) {
			out.put('0');
		} else if (base == 16) {
			out.put('0');
			out.put((type & SMALL) ? 'x' : 'X');
		}
	}
	if (!(type & LEFT)) {
		out.repeat(pad, size);
		size = 0;
	}
	out.repeat('0', precision - i);
	while (i-- > 0)
		out.put(tmp[i]);
	out.repeat(' ', size);
}

void string(sink &out, const char *s, int field_width, int precision, unsigned flags)
{
	if (reinterpret_cast<uintptr_t>(s) < NULL_PAGE)
		s = "<NULL>";

	const int len = static_cast<int>(strnlen(s, precision < 0 ? std::numeric_limits<int>::max()
							       : static_cast<size_t>(precision)));

	if (!(flags & LEFT))
		out.repeat(' ', field_width - len);
	for (int i = 0; i < len; i++)
		out.put(s[i]);
	if (flags & LEFT)
		out.repeat(' ', field_width - len);
}

} // namespace

int vsnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	// A size that does not fit an int is taken for a negative one.
	if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
		return 0;

	// An end that would wrap around the address space is taken as its top.
	uintptr_t start = reinterpret_cast<uintptr_t>(buf);
	uintptr_t end;
	if (__builtin_add_overflow(start, size, &end))
		size = std::numeric_limits<uintptr_t>::max() - start;

	sink out{buf, size, 0};

	for (; *fmt; ++fmt) {
		if (*fmt != '%') {
			out.put(*fmt);
			continue;
		}

		unsigned flags = 0;
		for (;;) {
			++fmt; // this also skips the first '%'
			if (*fmt == '-')
				flags |= LEFT;
			else if (*fmt == '+')
				flags |= PLUS;
			else if (*fmt == ' ')
				flags |= SPACE;
			else if (*fmt == '#')
				flags |= SPECIAL;
			else if (*fmt == '0')
				flags |= ZEROPAD;
			else
				break;
		}

		int field_width = -1;
		if (isdigit(*fmt)) {
			field_width = skip_atoi(&fmt);
		} else if (*fmt == '*') {
			++fmt;
			field_width = va_arg(args, int);
			if (field_width < 0) {
				field_width = -field_width;
				flags |= LEFT;
			}
		}

		int precision = -1;
		if (*fmt == '.') {
			++fmt;
			if (isdigit(*fmt)) {
				precision = skip_atoi(&fmt);
			} else if (*fmt == '*') {
				++fmt;
				precision = va_arg(args, int);
			}
			if (precision < 0)
				precision = 0;
		}

		int qualifier = -1;
		if (*fmt == 'h' || *fmt == 'l' || *fmt == 'L' || *fmt == 'z' || *fmt == 'Z' ||
		    *fmt == 't') {
			qualifier = *fmt;
			++fmt;
			if (qualifier == 'l' && *fmt == 'l') {
				qualifier = 'L';
				++fmt;
			}
		}

		unsigned base = 10;
		switch (*fmt) {
		case 'c':
			if (!(flags & LEFT))
				out.repeat(' ', field_width - 1);
			out.put(static_cast<char>(va_arg(args, int)));
			if (flags & LEFT)
				out.repeat(' ', field_width - 1);
			continue;

		case 's':
			string(out, va_arg(args, const char *), field_width, precision, flags);
			continue;

		case 'p': {
			uintptr_t ptr = reinterpret_cast<uintptr_t>(va_arg(args, void *));
			if (fmt[1] == 'S') {
				// No symbol table: the address itself, as 0x and at least six digits.
				number(out, ptr, 16, field_width, 6, flags | SPECIAL | SMALL);
			} else {
				if (field_width == -1) {
					field_width = 8;
					flags |= ZEROPAD;
				}
				number(out, ptr, 16, field_width, precision, flags | SMALL);
			}
			while (isalnum(fmt[1]))
				++fmt;
			continue;
		}

		case 'n':
			*va_arg(args, int *) = static_cast<int>(out.pos);
			continue;

		case '%':
			out.put('%');
			continue;

		case 'o':
			base = 8;
			break;

		case 'x':
			flags |= SMALL;
			[[fallthrough]];
		case 'X':
			base = 16;
			break;

		case 'd':
		case 'i':
			flags |= SIGN;
			break;

		case 'u':
			break;

		default:
			out.put('%');
			if (*fmt)
				out.put(*fmt);
			else
				--fmt; // the format ends here
			continue;
		}

		u64 num;
		if (qualifier == 'L') {
			num = va_arg(args, unsigned long long);
		} else if (qualifier == 'l' || qualifier == 't') {
			if (flags & SIGN)
				num = static_cast<s64>(va_arg(args, long));
			else
				num = va_arg(args, unsigned long);
		} else if (qualifier == 'z' || qualifier == 'Z') {
			num = va_arg(args, size_t);
		} else if (qualifier == 'h') {
			if (flags & SIGN)
				num = static_cast<s64>(static_cast<short>(va_arg(args, int)));
			else
				num = static_cast<unsigned short>(va_arg(args, int));
		} else {
			if (flags & SIGN)
				num = static_cast<s64>(va_arg(args, int));
			else
				num = va_arg(args, unsigned int);
		}
		number(out, num, base, field_width, precision, flags);
	}

	if (size != 0) {
		if (out.pos < size)
			buf[out.pos] = '\0';
		else
			buf[size - 1] = '\0';
	}
	return static_cast<int>(out.pos);
}

int vsprintf(char *buf, const char *fmt, va_list args)
{
	return vsnprintf(buf, 0x7fffffff, fmt, args);
}

int snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	int n = vsnprintf(buf, size, fmt, args);
	va_end(args);
	return n;
}

int sprintf(char *buf, const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	int n = vsprintf(buf, fmt, args);
	va_end(args);
	return n;
}

char *vasprintf(const char *fmt, va_list ap)
{
	va_list measure;

	va_copy(measure, ap);
	int len = vsnprintf(nullptr, 0, fmt, measure);
	va_end(measure);

	char *p = static_cast<char *>(malloc(static_cast<size_t>(len) + 1));
	if (!p)
		return nullptr;
	vsnprintf(p, static_cast<size_t>(len) + 1, fmt, ap);
	return p;
}

char *asprintf(const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	char *p = vasprintf(fmt, args);
	va_end(args);
	return p;
}

unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base)
{
	return static_cast<unsigned long>(simple_strtoull(cp, endp, base));
}

long simple_strtol(const char *cp, char **endp, unsigned int base)
{
	// Negated as unsigned: the most negative long has no positive
	// counterpart, and "-" followed by its magnitude must not overflow.
	if (*cp == '-')
		return static_cast<long>(0ul - simple_strtoul(cp + 1, endp, base));
	return static_cast<long>(simple_strtoul(cp, endp, base));
}

int simple_strtoull_checked(const char *cp, char **endp, unsigned int base,
			    u64 *res)
{
	u64 result = 0;
	bool overflow = false;

	if (*cp == '0') {
		cp++;
		if (*cp == 'x' && isxdigit(cp[1])) {
			base = 16;
			cp++;
		}
		if (!base)
			base = 8;
	}
	if (!base)
		base = 10;

	// Every digit is taken even past an overflow, so that the end pointer
	// is the same either way; the value then is the product modulo 2^64.
	while (isxdigit(*cp)) {
		unsigned value = digit_value(*cp);
		if (value >= base)
			break;
		overflow |= __builtin_mul_overflow(result, base, &result);
		overflow |= __builtin_add_overflow(result, value, &result);
		cp++;
	}

	if (endp)
		*endp = const_cast<char *>(cp);
	*res = result;
	return overflow ? -ERANGE : 0;
}

unsigned long long simple_strtoull(const char *cp, char **endp, unsigned int base)
{
	u64 result;
	// Without a place for the error the number is taken modulo 2^64, as
	// the callers that read addresses and counts of their own expect.
	(void)simple_strtoull_checked(cp, endp, base, &result);
	return result;
}

u32 __div64_32(u64 *n, u32 base)
{
	u64 rem = *n;
	u64 b = base;
	u64 res = 0;
	u64 d = 1;
	u32 high = static_cast<u32>(rem >> 32);

	// The upper word first, so that the loop below needs at most 32 steps.
	if (high >= base) {
		high /= base;
		res = static_cast<u64>(high) << 32;
		rem -= static_cast<u64>(high * base) << 32;
	}

	while (static_cast<s64>(b) > 0 && b < rem) {
		b += b;
		d += d;
	}

	do {
		if (rem >= b) {
			rem -= b;
			res += d;
		}
		b >>= 1;
		d >>= 1;
	} while (d);

	*n = res;
	return static_cast<u32>(rem);
}

} // namespace vexmoor
