#include "console_capture.h"

#include "console.h"

namespace test {

namespace {

std::string buffer;
vexmoor::console_device capture_console;

void capture_putc(vexmoor::console_device *, char c)
{
	buffer.push_back(c);
}

int capture_tstc(vexmoor::console_device *)
{
	return 0;
}

int capture_getc(vexmoor::console_device *)
{
	return -1;
}

} // namespace

void capture_start()
{
	static bool registered = false;
	if (!registered) {
		capture_console.putc = capture_putc;
		capture_console.tstc = capture_tstc;
		capture_console.getc = capture_getc;
		capture_console.f_caps = vexmoor::CONSOLE_CAP_STDOUT | vexmoor::CONSOLE_CAP_STDERR;
		vexmoor::console_register(&capture_console);
		registered = true;
	}
	buffer.clear();
}

std::string captured()
{
	std::string out;
	for (char c : buffer)
		if (c != '\r')
			out.push_back(c);
	return out;
}

std::string captured_raw()
{
	return buffer;
}

} // namespace test
