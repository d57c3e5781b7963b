// Test fixture of the simulated board: simulated time, default options and
// the debug UART's terminal on pipes, so that a test types keys and reads
// what the board sent.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "sim/console.h"
#include "sim/options.h"
#include "sim/time.h"

namespace test {

class sim_board : public ::testing::Test {
protected:
	void SetUp() override
	{
		sim::set_board_options(sim::options{});
		ASSERT_EQ(pipe(in_), 0);
		ASSERT_EQ(pipe(out_), 0);
		ASSERT_EQ(fcntl(out_[0], F_SETFL, O_NONBLOCK), 0);
		terminal_ = sim::make_terminal(in_[0], out_[1], false);
	}

	void TearDown() override
	{
		terminal_.reset();
		for (int fd : {in_[0], in_[1], out_[0], out_[1]})
			if (fd >= 0)
				close(fd);
	}

	// Keys for the board, as if typed on the terminal.
	void type(const std::string &keys)
	{
		ASSERT_EQ(write(in_[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
	}

	// No more keys after those typed.
	void end_input()
	{
		close(in_[1]);
		in_[1] = -1;
	}

	// What the board has sent and the console has written out, once.
	std::string written()
	{
		std::string text;
		char buf[256];
		ssize_t n;
		while ((n = read(out_[0], buf, sizeof(buf))) > 0)
			text.append(buf, static_cast<size_t>(n));
		return text;
	}

	// Everything the board has sent so far.
	std::string sent()
	{
		sim::console_flush_output();
		return written();
	}

	// What is still waiting in the input, not taken by the board.
	std::string unread_input()
	{
		end_input();
		std::string text;
		char buf[256];
		ssize_t n;
		while ((n = read(in_[0], buf, sizeof(buf))) > 0)
			text.append(buf, static_cast<size_t>(n));
		return text;
	}

	void advance_ns(uint64_t ns) { sim::time_advance_to(sim::now_ns() + ns); }

	// A fresh terminal, interactive or not, on the same pipes.
	void reconnect(bool interactive)
	{
		terminal_.reset();
		terminal_ = sim::make_terminal(in_[0], out_[1], interactive);
	}

	int in_[2] = {-1, -1};
	int out_[2] = {-1, -1};
	std::unique_ptr<sim::terminal> terminal_;
};

} // namespace test
