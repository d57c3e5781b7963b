// The simulator's main process (sim/supervisor.cpp): it runs each board in
// a process of its own, so that a reset starts the loader afresh, and ends
// with the run's exit status.
#pragma once

namespace sim {

// The exit status by which a board process asks for a fresh board.
constexpr int exit_board_reset = 100;
// The exit status of a run that ends with the jump into a kernel or an
// application (go): the loader's work is done.
constexpr int exit_handoff = 4;

// Runs boards one after another, each in a fresh process that calls
// board(), for as long as they end with a reset; on a terminal, in raw
// mode, restored however the run ends. Returns the run's exit status
// (a board killed by signal N gives 128 + N).
int simulate(void (*board)());
// The simulator's main(): reads the options, sets up the SDRAM and the
// persistent state, and simulates boards that run board().
int supervisor_main(int argc, char **argv, void (*board)());

// The reset register's bit: the board restarts with all loader state afresh.
[[noreturn]] void board_reset();

} // namespace sim
