// panic: the message, then a reset once the console has had time to drain.
// It stops the system, so it lives with start-up and shutdown, not with the
// formatting in lib/vsprintf.cpp.

#include "clock.h"
#include "common.h"
#include "stdio.h"

namespace vexmoor {

void panic(const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	vprintf(fmt, args);
	va_end(args);
	printf("\n");
	printf("no stack data available\n");

	// Give the console time to drain before the reset.
	udelay(100000);
	reset_cpu(0);
}

} // namespace vexmoor
