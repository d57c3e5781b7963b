// timeout: wait some seconds with a countdown, unless a key interrupts.

#include "clock.h"
#include "command.h"
#include "environment.h"
#include "getopt.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

constexpr unsigned INTERRUPT_ANY = 1;
constexpr unsigned INTERRUPT_CTRLC = 2;
constexpr unsigned INTERRUPT_RETURN = 4;

static bool interrupts(unsigned flags, int key)
{
	if (flags & INTERRUPT_ANY)
		return true;
	if ((flags & INTERRUPT_CTRLC) && key == 3)
		return true;
	// A terminal's Enter sends a carriage return; a pipe has newlines.
	return (flags & INTERRUPT_RETURN) && (key == '\r' || key == '\n');
}

static int do_timeout(int argc, char *argv[])
{
	unsigned flags = 0;
	bool silent = false;
	const char *varname = nullptr;
	int opt;

	while ((opt = getopt(argc, argv, "t:crsav:")) > 0) {
		switch (opt) {
		case 'a':
			flags |= INTERRUPT_ANY;
			break;
		case 'c':
			flags |= INTERRUPT_CTRLC;
			break;
		case 'r':
			flags |= INTERRUPT_RETURN;
			break;
		case 's':
			silent = true;
			break;
		case 'v':
			varname = optarg;
			break;
		default:
			return COMMAND_ERROR;
		}
	}

	if (optind == argc)
		return COMMAND_ERROR_USAGE;

	// A count is 32-bit: a wider one would wrap round to a short wait.
	u64 count;
	if (parse_number(argv[optind], nullptr, 0, &count, 0xffffffffu))
		return COMMAND_ERROR;
	unsigned long timeout = static_cast<unsigned long>(count);
	// At most 2^32 - 1 s, some 4.3e18 ns: the product fits in 64 bits.
	u64 total = count * SECOND;
	unsigned long shown = timeout;
	int ret = COMMAND_SUCCESS;

	// The count is redrawn in the width of its first, largest value (at
	// least two digits), so that every digit of the old one is erased.
	int width = 2;
	for (unsigned long n = timeout; n >= 100; n /= 10)
		width++;

	u64 start = get_time_ns();
	if (!silent)
		printf("%*lu", width, shown);

	for (;;) {
		if (tstc()) {
			int key = getc();
			if (interrupts(flags, key)) {
				if (varname) {
					char str[2] = {static_cast<char>(key), 0};
					// A variable that cannot be set
					// has been reported; the status is 1
					// for the key either way.
					(void)setenv(varname, str);
				}
				ret = COMMAND_ERROR;
				break;
			}
		}

		u64 elapsed = get_time_ns() - start;
		// One step of the countdown for every second that has passed.
		while (!silent && shown > 0 && elapsed > (timeout - shown + 1) * SECOND) {
			shown--;
			for (int i = 0; i < width; i++)
				putchar('\b');
			printf("%*lu", width, shown);
		}
		if (elapsed > total)
			break;
	}

	if (!silent)
		printf("\n");
	return ret;
}

VEXMOOR_COMMAND(timeout) = {
	.name = "timeout",
	.cmd = do_timeout,
	.usage = "wait for a specified timeout",
	.help = "Usage: timeout [OPTION]... <timeout>\n"
		"Wait <timeout> seconds for a timeout. Return 1 if the user intervented\n"
		"or 0 if a timeout occured\n"
		"  -a  interrupt on any key\n"
		"  -c  interrupt on ctrl-c\n"
		"  -r  interrupt on return\n"
		"  -s  silent mode\n",
};

} // namespace vexmoor
