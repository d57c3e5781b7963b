#include "console_capture.h"

#include <cstdlib>
#include <deque>

#include "clock.h"
#include "stdio.h"
#include "console.h"

namespace test {

namespace {

struct key {
	uint64_t at_ns;
	unsigned char c;
};

std::string buffer;
std::deque<key> keys;
vexmoor::console_device capture_console;

// One counter step is one microsecond.
uint64_t counter;

uint64_t read_counter()
{
	return ++counter;
}

vexmoor::clocksource test_clock = {
	.shift = 10,
	.mult = 1024000,
	.read = read_counter,
	.cycle_last = 0,
	.mask = ~0ull,
};

void capture_putc(vexmoor::console_device *, char c)
{
	buffer.push_back(c);
}

int capture_tstc(vexmoor::console_device *)
{
	return !keys.empty() && keys.front().at_ns <= test_clock_ns();
}

int capture_getc(vexmoor::console_device *)
{
	if (keys.empty())
		return -1;
	unsigned char c = keys.front().c;
	keys.pop_front();
	return c;
}

void register_once()
{
	static bool registered = false;
	if (registered)
		return;
	capture_console.putc = capture_putc;
	capture_console.tstc = capture_tstc;
	capture_console.getc = capture_getc;
	capture_console.f_caps = vexmoor::CONSOLE_CAP_STDIN | vexmoor::CONSOLE_CAP_STDOUT |
				 vexmoor::CONSOLE_CAP_STDERR;
	if (vexmoor::console_register(&capture_console) != 0)
		std::abort(); // the set-up every use relies on
	registered = true;
}

} // namespace

void capture_start()
{
	register_once();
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

void type_keys_at(uint64_t at_ns, const std::string &typed)
{
	register_once();
	for (char c : typed)
		keys.push_back({at_ns, static_cast<unsigned char>(c)});
}

void type_keys(const std::string &typed)
{
	type_keys_at(0, typed);
}

void clear_keys()
{
	keys.clear();
	// A Ctrl-C that a command saw and no loop took is a key not yet
	// handled: it must not stop the next test's command.
	vexmoor::ctrlc_handled();
}

size_t keys_left()
{
	return keys.size();
}

void use_test_clock()
{
	if (vexmoor::init_clock(&test_clock) != 0)
		std::abort();
}

uint64_t test_clock_ns()
{
	return counter * 1000;
}

} // namespace test
