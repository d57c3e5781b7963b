// timeout and sleep in simulated time: the waits last their seconds on the
// test clock (and no wall time), the countdown, and which keys interrupt.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_runner.h"
#include "console_capture.h"
#include "environment.h"

TEST_COMMAND(timeout);
TEST_COMMAND(sleep);

namespace {

constexpr uint64_t MS = 1000000;
constexpr uint64_t S = 1000 * MS;

struct timed_key {
	uint64_t after_ns;
	std::string keys;
};

struct wait_result {
	int status;
	std::string out;
	uint64_t took_ns;
};

wait_result run_wait(vexmoor::command &cmd, std::vector<std::string> args,
		     std::vector<timed_key> keys = {})
{
	test::use_test_clock();
	test::clear_keys();
	uint64_t start = test::test_clock_ns();
	for (const timed_key &k : keys)
		test::type_keys_at(start + k.after_ns, k.keys);
	test::capture_start();
	wait_result r;
	r.status = test::run_cmd(cmd, args);
	r.took_ns = test::test_clock_ns() - start;
	r.out = test::captured();
	EXPECT_EQ(test::keys_left(), 0u) << "every key typed was read";
	test::clear_keys();
	return r;
}

TEST(UtilsTimeout, CountsDownToZero)
{
	wait_result r = run_wait(__vexmoor_cmd_timeout, {"timeout", "3"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, " 3\b\b 2\b\b 1\b\b 0\n");
	EXPECT_GE(r.took_ns, 3 * S);
	EXPECT_LT(r.took_ns, 3 * S + 10 * MS);
}

TEST(UtilsTimeout, SilentWithoutKey)
{
	wait_result r = run_wait(__vexmoor_cmd_timeout, {"timeout", "-s", "-a", "3"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_GE(r.took_ns, 3 * S);
	EXPECT_LT(r.took_ns, 3 * S + 10 * MS);
}

TEST(UtilsTimeout, AnyKeyInterrupts)
{
	wait_result r = run_wait(__vexmoor_cmd_timeout, {"timeout", "-a", "3"}, {{1500 * MS, "x"}});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, " 3\b\b 2\n");
	EXPECT_GE(r.took_ns, 1500 * MS);
	EXPECT_LT(r.took_ns, 1510 * MS);
}

TEST(UtilsTimeout, ThreeDigitsAreRedrawnWhole)
{
	// Every digit of the count is erased: at two digits wide 100 would
	// leave a digit behind ("198").
	wait_result r = run_wait(__vexmoor_cmd_timeout, {"timeout", "-a", "100"}, {{2500 * MS, "x"}});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "100\b\b\b 99\b\b\b 98\n");
}

TEST(UtilsTimeout, OnlyTheChosenKeysInterrupt)
{
	// Without -a a letter is read and ignored; Ctrl-C ends the wait.
	wait_result r = run_wait(__vexmoor_cmd_timeout, {"timeout", "-c", "3"},
				 {{500 * MS, "x"}, {2500 * MS, "\x03"}});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, " 3\b\b 2\b\b 1\n");
	EXPECT_GE(r.took_ns, 2500 * MS);

	// -r takes what a terminal's Enter sends (a carriage return) and a
	// newline character.
	r = run_wait(__vexmoor_cmd_timeout, {"timeout", "-s", "-r", "3"}, {{200 * MS, "x"}, {500 * MS, "\r"}});
	EXPECT_EQ(r.status, 1);
	EXPECT_GE(r.took_ns, 500 * MS);
	EXPECT_LT(r.took_ns, 510 * MS);
	r = run_wait(__vexmoor_cmd_timeout, {"timeout", "-s", "-r", "3"}, {{1000 * MS, "\n"}});
	EXPECT_EQ(r.status, 1);
	EXPECT_GE(r.took_ns, 1000 * MS);
	EXPECT_LT(r.took_ns, 1010 * MS);

	// No interrupting key at all: every key is consumed, the time runs out.
	r = run_wait(__vexmoor_cmd_timeout, {"timeout", "-s", "2"}, {{500 * MS, "a\x03\n"}});
	EXPECT_EQ(r.status, 0);
	EXPECT_GE(r.took_ns, 2 * S);
}

TEST(UtilsTimeout, KeyIntoVariable)
{
	EXPECT_EQ(vexmoor::setenv("tkey", "old"), 0);
	wait_result r = run_wait(__vexmoor_cmd_timeout, {"timeout", "-s", "-a", "-v", "tkey", "5"},
				 {{100 * MS, "q"}});
	EXPECT_EQ(r.status, 1);
	EXPECT_STREQ(vexmoor::getenv("tkey"), "q");

	r = run_wait(__vexmoor_cmd_timeout, {"timeout", "-s", "-a", "-v", "tkey", "1"});
	EXPECT_EQ(r.status, 0);
	EXPECT_STREQ(vexmoor::getenv("tkey"), "q") << "a timeout leaves the variable alone";
}

TEST(UtilsTimeout, ArgumentErrors)
{
	EXPECT_EQ(run_wait(__vexmoor_cmd_timeout, {"timeout"}).status, 2);
	EXPECT_EQ(run_wait(__vexmoor_cmd_timeout, {"timeout", "-a"}).status, 2);
	EXPECT_EQ(run_wait(__vexmoor_cmd_timeout, {"timeout", "-t", "5", "1"}).status, 1);
	wait_result r = run_wait(__vexmoor_cmd_timeout, {"timeout", "-x", "1"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "timeout: invalid option -- x\n");
	EXPECT_EQ(r.took_ns < S, true) << "a refused option does not wait";
}

TEST(UtilsSleep, WaitsItsSeconds)
{
	wait_result r = run_wait(__vexmoor_cmd_sleep, {"sleep", "5"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_GE(r.took_ns, 5 * S);
	EXPECT_LT(r.took_ns, 5 * S + 10 * MS);
}

TEST(UtilsSleep, CtrlCInterrupts)
{
	// Another key is consumed and lost; Ctrl-C ends the wait.
	wait_result r = run_wait(__vexmoor_cmd_sleep, {"sleep", "5"}, {{1 * S, "x"}, {2 * S, "\x03"}});
	EXPECT_EQ(r.status, 1);
	EXPECT_GE(r.took_ns, 2 * S);
	EXPECT_LT(r.took_ns, 2 * S + 10 * MS);
}

// A count past what the clock can time (2^63 - 1 ns, 9223372036 s) is
// refused at once with timeout's message and status 1. Before, it waited
// until Ctrl-C.
TEST(UtilsSleep, CountsPastTheClockAreRefused)
{
	const char *const too_large[] = {"9223372037", "18446744073709551615", "18446744073709551616",
					 "18446744073709551617", "99999999999999999999999999", "9223372037x"};
	for (const char *count : too_large) {
		wait_result r = run_wait(__vexmoor_cmd_sleep, {"sleep", count});
		std::string digits(count, strspn(count, "0123456789"));
		EXPECT_EQ(r.status, 1) << count;
		EXPECT_EQ(r.out, digits + ": number too large\n") << count;
		EXPECT_LT(r.took_ns, 10 * MS) << count << " waited";
	}
}

TEST(UtilsSleep, TheLongestCountWaitsUntilCtrlC)
{
	wait_result r = run_wait(__vexmoor_cmd_sleep, {"sleep", "9223372036"}, {{10 * S, "\x03"}});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_GE(r.took_ns, 10 * S);
	EXPECT_LT(r.took_ns, 10 * S + 10 * MS);
}

// Text that does not start with a digit is 0 s, and a count is read up to
// its first character that is no digit, as before.
TEST(UtilsSleep, TextIsReadUpToItsDigits)
{
	struct {
		const char *arg;
		uint64_t seconds;
	} const cases[] = {{"abc", 0}, {"", 0}, {"-5", 0}, {"3s", 3}, {"007", 7}};
	for (const auto &c : cases) {
		wait_result r = run_wait(__vexmoor_cmd_sleep, {"sleep", c.arg});
		EXPECT_EQ(r.status, 0) << c.arg;
		EXPECT_EQ(r.out, "") << c.arg;
		EXPECT_GE(r.took_ns, c.seconds * S) << c.arg;
		EXPECT_LT(r.took_ns, c.seconds * S + 10 * MS) << c.arg;
	}
}

TEST(UtilsSleep, ArgumentErrors)
{
	EXPECT_EQ(run_wait(__vexmoor_cmd_sleep, {"sleep"}).status, 2);
	EXPECT_EQ(run_wait(__vexmoor_cmd_sleep, {"sleep", "1", "2"}).status, 2);
	EXPECT_EQ(run_wait(__vexmoor_cmd_sleep, {"sleep", "0"}).status, 0);
}

} // namespace
