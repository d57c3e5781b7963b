// The GPIO line a shell argument names: a whole number (decimal, 0x hex or
// 0 octal), nothing before or after it, of a line that exists; and the
// gpio commands' reading of it and of the level they set, with their messages.

#include "ctype.h"
#include "gpio.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

bool gpio_parse(const char *text, unsigned *gpio)
{
	unsigned base = 10;
	const char *p = text;

	if (p[0] == '0' && p[1] == 'x' && isxdigit(p[2])) {
		base = 16;
		p += 2;
	} else if (p[0] == '0') {
		base = 8;
	}

	unsigned long long n = 0;
	const char *digits = p;
	for (; *p; p++) {
		unsigned d;
		if (*p >= '0' && *p <= '9')
			d = static_cast<unsigned>(*p - '0');
		else if (*p >= 'a' && *p <= 'f')
			d = static_cast<unsigned>(*p - 'a' + 10);
		else if (*p >= 'A' && *p <= 'F')
			d = static_cast<unsigned>(*p - 'A' + 10);
		else
			return false;
		if (d >= base)
			return false;
		// Past the banks it stays past them: no wrap onto a real line.
		if (n < MXS_GPIO_COUNT)
			n = n * base + d;
	}
	if (p == digits || !gpio_is_valid(n))
		return false;
	*gpio = static_cast<unsigned>(n);
	return true;
}

bool gpio_parse_arg(char *const argv[], unsigned *gpio, int *value)
{
	if (!gpio_parse(argv[1], gpio)) {
		printf("%s: invalid gpio %s\n", argv[0], argv[1]);
		return false;
	}
	return !value || gpio_parse_value(argv[2], value);
}

bool gpio_parse_value(const char *text, int *value)
{
	u64 v;
	if (parse_number(text, nullptr, 0, &v))
		return false;
	*value = v != 0;
	return true;
}

} // namespace vexmoor
