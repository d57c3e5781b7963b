// The simulator's processes: the SDRAM and its wrap-around, a reset that
// starts a fresh board with SDRAM, persistent state and time kept, the exit
// status of a run, and the terminal's mode restored however a run ends.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <termios.h>

#include "sim_fixture.h"
#include "sim/console.h"
#include "sim/options.h"
#include "sim/sdram.h"
#include "sim/state.h"
#include "sim/supervisor.h"
#include "sim/time.h"

namespace {

volatile uint32_t *word(uintptr_t addr)
{
	return reinterpret_cast<volatile uint32_t *>(addr);
}

class SimSupervisor : public test::sim_board {
protected:
	void SetUp() override
	{
		sim_board::SetUp();
		std::string error;
		ASSERT_TRUE(sim::persistent_share(error)) << error;
	}
	void TearDown() override
	{
		sim::unmap_sdram();
		sim_board::TearDown();
	}
	void map(unsigned mib)
	{
		std::string error;
		ASSERT_TRUE(sim::map_sdram(mib, error)) << error;
	}
};

TEST_F(SimSupervisor, SdramWrapsAboveTheFittedSize)
{
	struct {
		unsigned mib;
		uintptr_t alias;      // the first address that is 0x40000000 again
	} const cases[] = {{128, 0x48000000}, {256, 0x50000000}};
	for (const auto &c : cases) {
		map(c.mib);
		// What the board's memory sizing does.
		*word(0x48000000) = 0xdeadbeef;
		*word(0x40000000) = 0xdeadbeef;
		*word(0x48000000) = 0xbaadcafe;
		EXPECT_EQ(*word(0x40000000), c.mib == 128 ? 0xbaadcafeu : 0xdeadbeefu) << c.mib;
		*word(0x40000010) = c.mib;
		for (uintptr_t a = c.alias; a < sim::sdram_window_end; a += c.alias - sim::sdram_base)
			EXPECT_EQ(*word(a + 0x10), c.mib) << std::hex << a;
		sim::unmap_sdram();
	}
}

TEST_F(SimSupervisor, SdramRefusesATakenRange)
{
	void *blocker = mmap(reinterpret_cast<void *>(0x52000000), 4096, PROT_READ,
			     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
	ASSERT_EQ(blocker, reinterpret_cast<void *>(0x52000000));
	std::string error;
	EXPECT_FALSE(sim::map_sdram(256, error));
	EXPECT_EQ(error, "cannot map the SDRAM at 0x50000000-0x5fffffff: the address range is in use");
	munmap(blocker, 4096);
	// Nothing of the failed attempt stays mapped.
	map(128);
}

// A board that resets twice. Each start sees the SDRAM, the persistent
// state and the time its predecessor left, and its own globals afresh.
int board_starts;

void resetting_board()
{
	board_starts++;
	uint32_t start = sim::persistent().resets;
	if (board_starts != 1 || *word(0x40000100) != start * 0x11111111 ||
	    sim::now_ns() != start * 1000)
		std::_Exit(10 + static_cast<int>(start));
	if (start == 2)
		std::_Exit(42);
	*word(0x40000100) = (start + 1) * 0x11111111;
	sim::time_advance_to(sim::now_ns() + 1000);
	sim::console_output_byte(static_cast<uint8_t>('0' + start));
	sim::board_reset();
}

TEST_F(SimSupervisor, ResetStartsAFreshBoardWithSdramAndTimeKept)
{
	map(128);
	*word(0x40000100) = 0;
	sim::persistent().resets = 0;
	sim::persistent().sim_time_ns = 0;
	board_starts = 0;
	EXPECT_EQ(sim::simulate(resetting_board), 42) << "the board's exit status is not passed on";
	EXPECT_EQ(sim::persistent().resets, 2u);
	EXPECT_EQ(written(), "01") << "output before a reset is lost";
}

void crashing_board()
{
	sim::console_output_byte('!');
	raise(SIGTERM);
}

void killed_board()
{
	raise(SIGKILL);
}

TEST_F(SimSupervisor, BoardDeathIsPassedOnAs128PlusTheSignal)
{
	EXPECT_EQ(sim::simulate(killed_board), 128 + SIGKILL);
	EXPECT_EQ(sim::simulate(crashing_board), 128 + SIGTERM);
	EXPECT_EQ(written(), "!") << "the output of a board killed by a signal is lost";
}

// The supervisor's terminal, a pseudo terminal for the test.
int open_terminal(termios &before)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0)
		return -1;
	int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
	tcgetattr(slave, &before);
	return slave;
}

bool is_raw(int fd)
{
	termios t;
	tcgetattr(fd, &t);
	return !(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) && !(t.c_oflag & OPOST) &&
	       !(t.c_iflag & (ICRNL | IXON));
}

bool same_mode(const termios &a, const termios &b)
{
	return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
	       a.c_cflag == b.c_cflag;
}

void board_checking_raw_mode()
{
	std::_Exit(is_raw(STDIN_FILENO) ? 0 : 1);
}

void board_whose_supervisor_is_killed()
{
	kill(getppid(), SIGTERM);
	for (;;)
		pause();
}

TEST_F(SimSupervisor, TerminalIsRawForTheBoardAndRestoredAfter)
{
	termios before;
	int tty = open_terminal(before);
	ASSERT_GE(tty, 0);
	ASSERT_FALSE(is_raw(tty));
	int saved_stdin = dup(STDIN_FILENO);
	dup2(tty, STDIN_FILENO);
	sim::options opts;
	opts.interactive = true;
	sim::set_board_options(opts);

	int status = sim::simulate(board_checking_raw_mode);
	termios after;
	tcgetattr(tty, &after);
	EXPECT_EQ(status, 0) << "the board did not run on a raw terminal";
	EXPECT_TRUE(same_mode(before, after)) << "not restored after the run";

	// A supervisor killed by a signal passes it on, restores the
	// terminal and dies of it.
	EXPECT_EXIT(sim::simulate(board_whose_supervisor_is_killed), ::testing::KilledBySignal(SIGTERM), "");
	tcgetattr(tty, &after);
	EXPECT_TRUE(same_mode(before, after)) << "not restored after a signal";

	dup2(saved_stdin, STDIN_FILENO);
	close(saved_stdin);
	close(tty);
	sim::set_board_options(sim::options{});
}

} // namespace
