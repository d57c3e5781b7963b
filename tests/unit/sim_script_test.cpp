// The scripted console inside the simulator's processes: keys held back
// until the awaited text has come, a board reset in the middle of a script
// (the next board goes on with the next step), a limit of simulated time,
// and the outcome the supervisor reports.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/console.h"
#include "sim/script.h"
#include "sim/state.h"
#include "sim/supervisor.h"
#include "sim/time.h"
#include "sim_fixture.h"

namespace {

void emit(const std::string &text)
{
	for (char c : text)
		sim::console_output_byte(static_cast<uint8_t>(c));
}

// A loader in miniature: a prompt, keys echoed, a line answered with
// "got LINE"; the line "reset" resets the board, "quit" ends it with
// status 5, "count" counts three seconds of simulated time and reports a
// key that comes meanwhile.
void echo_board()
{
	emit("boot " + std::to_string(sim::persistent().resets) + "\nready> ");
	std::string line;
	for (;;) {
		sim::time_poll();
		sim::console_tick();
		int c = sim::console_input_byte();
		if (c < 0) {
			sim::console_idle();
			continue;
		}
		if (c != '\r') {
			line += static_cast<char>(c);
			sim::console_output_byte(static_cast<uint8_t>(c));
			continue;
		}
		if (line == "reset")
			sim::board_reset();
		if (line == "quit")
			std::_Exit(5);
		if (line == "count") {
			uint64_t start = sim::now_ns();
			for (int n = 1; n <= 3; n++) {
				while (sim::now_ns() - start < n * 1000000000ull) {
					sim::time_poll();
					sim::console_tick();
					if (sim::console_input_byte() >= 0)
						emit(" early");
				}
				emit(" " + std::to_string(n));
			}
		}
		emit("\ngot " + line + "\nready> ");
		line.clear();
	}
}

class SimScript : public test::sim_board {
protected:
	void SetUp() override
	{
		sim_board::SetUp();
		std::string error;
		ASSERT_TRUE(sim::persistent_share(error)) << error;
		sim::persistent().resets = 0;
	}
	void TearDown() override
	{
		script_.reset();
		std::remove(path.c_str());
		sim_board::TearDown();
	}

	// Plays the script against the board; the run's status and what the
	// supervisor printed.
	int play(const std::string &text, std::string &report)
	{
		std::ofstream(path) << text;
		std::vector<std::string> board_args;
		std::string error;
		script_.reset();
		script_ = sim::make_script(path, board_args, error);
		EXPECT_NE(script_, nullptr) << error;
		if (!script_)
			return -1;
		testing::internal::CaptureStdout();
		int status = script_->report(sim::simulate(echo_board));
		report = testing::internal::GetCapturedStdout();
		return status;
	}

	std::unique_ptr<sim::console_script> script_;
	// CTest runs these tests side by side: each process has its own file.
	std::string path = testing::TempDir() + "sim_script_test." + std::to_string(getpid()) + ".script";
};

TEST_F(SimScript, ResetGoesOnWithTheNextStep)
{
	std::string report;
	int status = play("wait ready>\ntype hello\nline got hello\ntype reset\n"
			  "wait boot 1\nwait ready>\ntype again\nline got again\n",
			  report);
	EXPECT_EQ(status, 0) << report;
	EXPECT_NE(report.find("passed: 8 steps"), std::string::npos) << report;
	EXPECT_EQ(sim::persistent().resets, 1u);
}

TEST_F(SimScript, KeysWaitForTheTextAndTimeRunsOn)
{
	// The board counts three seconds before it answers; the key after the
	// wait must not reach it before the answer.
	std::string report;
	int status = play("wait ready>\ntype count\nwait got count\ntype x\nline got x\nabsent early\n",
			  report);
	EXPECT_EQ(status, 0) << report;

	status = play("wait ready>\ntype count\nlimit 2\nwait got count\n", report);
	EXPECT_EQ(status, sim::script_failed_status);
	EXPECT_NE(report.find(":4: \"got count\" did not appear within 2 s"), std::string::npos) << report;
	EXPECT_NE(report.find("ready> count 1 2"), std::string::npos) << "the transcript: " << report;
	EXPECT_EQ(report.find(" 3"), std::string::npos) << report;
}

TEST_F(SimScript, BoardThatStopsEarlyFailsTheScript)
{
	std::string report;
	int status = play("wait ready>\ntype quit\nwait never\n", report);
	EXPECT_EQ(status, 5) << "the board's own status is kept";
	EXPECT_NE(report.find(":3: the board stopped (exit status 5) before this step was done"),
		  std::string::npos)
		<< report;
	EXPECT_NE(report.find("ready> quit"), std::string::npos) << report;
}

TEST_F(SimScript, AScriptIsTheConsoleFromItsMakingToItsEnd)
{
	std::vector<std::string> board_args;
	std::string error;
	std::ofstream(path) << "# nothing to do\n";
	EXPECT_EQ(sim::make_script(path, board_args, error), nullptr);
	EXPECT_NE(error.find("the script has no steps"), std::string::npos) << error;
	EXPECT_FALSE(sim::script_active()) << "a script that could not be read is the console";

	std::ofstream(path) << "wait ready>\n";
	script_ = sim::make_script(path, board_args, error);
	ASSERT_NE(script_, nullptr) << error;
	EXPECT_TRUE(sim::script_active());
	sim::console_output_byte('x');
	EXPECT_EQ(sent(), "") << "the script's console output reached the terminal";
	EXPECT_EXIT(sim::make_script(path, board_args, error), ::testing::ExitedWithCode(3),
		    "a console script is loaded already");

	script_.reset();
	EXPECT_FALSE(sim::script_active());
	sim::console_output_byte('y');
	EXPECT_EQ(sent(), "y") << "the terminal is not the console again";
}

} // namespace
