// The emulated board's time: every guest instruction takes one cycle of the
// 454 MHz core (one instruction per cycle is the assumption), and the
// models add what takes time outside the core (the card's bus). When the
// image does nothing but poll the timer (a wait), each poll moves time on
// to the next tick of the 32 kHz timer, as nothing can change before it.
// On a terminal the time is real, as in the simulation.

#include <ctime>

#include "emu/emu.h"
#include "sim/options.h"
#include "sim/state.h"
#include "sim/time.h"

namespace emu {

namespace {

// One tick of the 32 kHz timer.
constexpr uint64_t timer_tick_ns = 31250;
// A wait loop polls again within this many instructions, with no other
// register touched in between.
constexpr uint64_t poll_window = 4096;

struct clock_state {
	uint64_t synced;        // instructions counted into the time so far
	uint64_t remainder;     // of the last conversion, in ns * core_hz / 1e9
	uint64_t last_poll;     // instructions at the last timer poll
	bool other_io;          // another register touched since that poll
	bool board;             // in a board process (the supervisor only reads the time)
};
constinit clock_state clock = {.synced = 0, .remainder = 0, .last_poll = 0, .other_io = true, .board = false};

void sync()
{
	if (!clock.board)
		return;
	uint64_t now = instructions();
	uint64_t units = (now - clock.synced) * 1000 + clock.remainder;
	sim::persistent().sim_time_ns += units / (core_hz / 1000000);
	clock.remainder = units % (core_hz / 1000000);
	clock.synced = now;
}

} // namespace

void time_board_started()
{
	clock.board = true;
	clock.synced = instructions();
	clock.last_poll = clock.synced;
}

void note_other_io()
{
	clock.other_io = true;
}

} // namespace emu

namespace sim {

uint64_t now_ns()
{
	if (board_options().interactive) {
		timespec ts;
		clock_gettime(CLOCK_MONOTONIC, &ts);
		return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
	}
	emu::sync();
	return persistent().sim_time_ns;
}

void time_poll()
{
	if (board_options().interactive)
		return;
	emu::sync();
	uint64_t now = emu::instructions();
	if (!emu::clock.other_io && now - emu::clock.last_poll < emu::poll_window) {
		persistent().sim_time_ns += emu::timer_tick_ns;
		emu::counters().skipped_ns += emu::timer_tick_ns;
	}
	emu::clock.last_poll = now;
	emu::clock.other_io = false;
}

void time_advance_to(uint64_t ns)
{
	if (board_options().interactive)
		return;
	emu::sync();
	if (ns > persistent().sim_time_ns) {
		emu::counters().advanced_ns += ns - persistent().sim_time_ns;
		persistent().sim_time_ns = ns;
	}
}

} // namespace sim
