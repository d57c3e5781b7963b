// The simulated serial terminal: piped input typed one key at a time and
// the end of a run when it is used up; on a terminal, the Ctrl-A escape.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sim_fixture.h"
#include "sim/console.h"
#include "sim/time.h"

namespace {

constexpr uint64_t KEY_INTERVAL_NS = 100000000;

using SimConsole = test::sim_board;

TEST_F(SimConsole, PipedKeysAreReadOneAtATime)
{
	type("abc");
	EXPECT_EQ(sim::console_input_byte(), 'a');
	EXPECT_EQ(sim::console_input_byte(), -1) << "the next key comes at once";
	// A board that resets now leaves the rest to the next one.
	EXPECT_EQ(unread_input(), "bc");
}

TEST_F(SimConsole, WaitingForAKeyBringsTheNextOne)
{
	type("ab");
	ASSERT_EQ(sim::console_input_byte(), 'a');
	uint64_t t = sim::now_ns();
	sim::console_idle();
	EXPECT_EQ(sim::now_ns(), t + KEY_INTERVAL_NS);
	EXPECT_EQ(sim::console_input_byte(), 'b');
	EXPECT_FALSE(sim::console_input_exhausted()) << "the end is known only when read";
}

TEST_F(SimConsole, TheRunEndsWhenTheLoaderWaitsAfterTheLastKey)
{
	type("q");
	end_input();
	ASSERT_EQ(sim::console_input_byte(), 'q');
	sim::console_idle();
	EXPECT_EQ(sim::console_input_byte(), -1);
	EXPECT_TRUE(sim::console_input_exhausted());
	for (char c : std::string("bye\r\n"))
		sim::console_output_byte(static_cast<uint8_t>(c));
	EXPECT_EQ(written(), "") << "output is written before the loader waits";
	EXPECT_EXIT(sim::console_idle(), ::testing::ExitedWithCode(0), "");
	EXPECT_EQ(written(), "bye\r\n") << "the output was not written out at the end";
}

// Without a terminal (a unit test of the loader, which types its keys into
// a console of its own) a wait for a key ends nothing: it used to end the
// process with status 0, so that every test of the line editor stopped at
// its first wait and passed with nothing checked after it.
TEST(SimConsoleWithoutTerminal, WaitingForAKeyEndsNothing)
{
	EXPECT_TRUE(sim::console_input_exhausted()) << "no terminal, no key";
	EXPECT_EXIT(
		{
			sim::console_idle();
			std::_Exit(7);
		},
		::testing::ExitedWithCode(7), "");
}

TEST_F(SimConsole, CtrlAIsTheTerminalEscape)
{
	reconnect(true);
	type("a\x01\x01" "b\x01" "c");
	const int keys[] = {'a', 0x01, 'b', 0x01, 'c'};
	for (int key : keys) {
		sim::console_idle();
		EXPECT_EQ(sim::console_input_byte(), key);
	}

	sim::console_output_byte('>');
	type("\x01x");
	sim::console_idle();
	EXPECT_EXIT(sim::console_input_byte(), ::testing::ExitedWithCode(0), "");
	EXPECT_EQ(written(), ">\r\n") << "leaving does not write out the output";
}

} // namespace
