// The console layer: the "active" parameter, line ends on the two output
// paths, and input through getc, tstc and ctrlc.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "clock.h"
#include "console.h"
#include "console_capture.h"
#include "param.h"
#include "stdio.h"

namespace {

using namespace vexmoor;

// A clock that moves one 32 kHz cycle on at every read, so waits end.
u64 ticking_counter;
// Increments before returning, so two successive reads differ and a loop waiting for time to pass
// ends after a finite number of reads.
u64 read_ticking()
{
	return ++ticking_counter;
}
// One cycle is 4096000000 / 2^17 = 31250 ns, that is 1/32000 s. The mask makes it a 32-bit
// counter.
clocksource ticking = {.shift = 17, .mult = 4096000000u, .read = read_ticking, .cycle_last = 0, .mask = 0xffffffff};

std::deque<char> keys;
std::string sent;

int key_tstc(console_device *)
{
	return !keys.empty();
}

// Taking the front of an empty deque is undefined, so key_tstc must have reported a key first. The
// cast keeps bytes above 127 from coming back negative.
int key_getc(console_device *)
{
	char c = keys.front();
	keys.pop_front();
	return static_cast<unsigned char>(c);
}

void key_putc(console_device *, char c)
{
	sent.push_back(c);
}

// The static's initializer registers the console on the first call, so each test can call this and
// run alone or in any order. The console is not deleted and its settings carry over from one test
// to the next.
console_device &keyboard()
{
	static console_device *kbd = [] {
		auto *c = new console_device{};
		c->tstc = key_tstc;
		c->getc = key_getc;
		c->putc = key_putc;
		c->f_caps = CONSOLE_CAP_STDIN | CONSOLE_CAP_STDOUT;
		EXPECT_EQ(console_register(c), 0);
		return c;
	}();
	return *kbd;
}

// A null parameter is turned into text because building a std::string from a null pointer is
// undefined.
std::string active_of(console_device &c)
{
	const char *v = dev_get_param(&c.class_dev, "active");
	return v ? v : "(null)";
}

TEST(Console, ActiveLettersInFixedOrderWithinCaps)
{
	console_device &c = keyboard();
	EXPECT_EQ(active_of(c), "io") << "registration asks for ioe; the console has no error output";

	// In "eio" the e is dropped, as the console lacks that capability, and the rest is stored as
	// "io". The last case switches both streams on again for the tests that follow.
	struct {
		const char *set;
		const char *stored;
		u8 flags;
	} cases[] = {
		{"eio", "io", CONSOLE_CAP_STDIN | CONSOLE_CAP_STDOUT},
		{"o", "o", CONSOLE_CAP_STDOUT},
		{"xyz", "", 0},
		{"oi", "io", CONSOLE_CAP_STDIN | CONSOLE_CAP_STDOUT},
	};
	for (auto &k : cases) {
		EXPECT_EQ(dev_set_param(&c.class_dev, "active", k.set), 0);
		EXPECT_EQ(active_of(c), k.stored) << k.set;
		EXPECT_EQ(c.f_active, k.flags) << k.set;
	}
}

TEST(Console, LineEndsOfPutcAndPuts)
{
	keyboard();
	sent.clear();
	vexmoor::fputc(1, '\n');
	EXPECT_EQ(sent, "\r\n");
	sent.clear();
	vexmoor::printf("\n");
	EXPECT_EQ(sent, "\r\r\n") << "puts adds a CR and so does putc";
	sent.clear();
	vexmoor::fputs(2, "x\n");
	EXPECT_EQ(sent, "") << "the keyboard console carries no error output";
}

TEST(Console, InputAndCtrlC)
{
	EXPECT_EQ(init_clock(&ticking), 0);
	keyboard();

	keys = {'a', 'b'};
	EXPECT_TRUE(tstc());
	EXPECT_EQ(vexmoor::getc(), 'a');
	EXPECT_EQ(vexmoor::getc(), 'b');
	EXPECT_FALSE(tstc());

	// To look for a Ctrl-C, ctrlc() may have to read the pending key, so this checks that a key of
	// another kind is handed on to getc().
	keys = {'q'};
	EXPECT_EQ(ctrlc(), 0);
	ASSERT_TRUE(tstc()) << "a pending letter stays for the next read";
	EXPECT_EQ(vexmoor::getc(), 'q');
	keys = {3};
	EXPECT_EQ(ctrlc(), 1);
	ctrlc_handled();
	EXPECT_EQ(ctrlc(), 0) << "nothing pending: no read";
}

TEST(Console, CtrlCLatchedUntilHandledKeysAroundItKept)
{
	// A command that stops at a Ctrl-C must leave it for the loop around
	// it, and the keys typed before and after it are not lost.
	EXPECT_EQ(init_clock(&ticking), 0);
	keyboard();

	// The 3 is the Ctrl-C character. The first call has to find it behind the 'a', and both
	// letters must come out afterwards in the order typed.
	keys = {'a', 3, 'b'};
	EXPECT_EQ(ctrlc(), 1);
	EXPECT_EQ(ctrlc(), 1) << "seen by a command, still there for the shell";
	EXPECT_EQ(ctrlc(), 1);
	ctrlc_handled();
	EXPECT_EQ(ctrlc(), 0);
	EXPECT_EQ(vexmoor::getc(), 'a');
	EXPECT_EQ(vexmoor::getc(), 'b');
	EXPECT_FALSE(tstc()) << "the Ctrl-C itself is not read again as a key";

	keys = {3, 3, 'x', 3};
	EXPECT_EQ(ctrlc(), 1);
	ctrlc_handled();
	EXPECT_EQ(ctrlc(), 0) << "several Ctrl-C typed at once are one";
	EXPECT_EQ(vexmoor::getc(), 'x');
}

TEST(Console, CapturedOutputSkipsConsolesWithoutTheStream)
{
	console_device &c = keyboard();
	EXPECT_EQ(dev_set_param(&c.class_dev, "active", "i"), 0);
	test::capture_start();
	sent.clear();
	vexmoor::printf("only capture\n");
	EXPECT_EQ(sent, "");
	EXPECT_EQ(test::captured(), "only capture\n");
	// The console is shared by the whole process, so its output is switched on again here.
	EXPECT_EQ(dev_set_param(&c.class_dev, "active", "io"), 0);
}

} // namespace
