// The scripted console: a script plays the person at the board, waiting
// for texts on the console and typing texts and keys, in simulated time.
// Host code of the simulator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The exit status of a run whose script failed.
constexpr int script_failed_status = 1;

// Reads the script and sets up its progress in memory shared with the
// board processes started later. 0, or -1 with error saying what and
// where. board_args receives the script's board options.
int script_load(const std::string &path, std::vector<std::string> &board_args, std::string &error);
// True once a script is loaded: the console is the script's.
bool script_active();
// Forgets the script: the console is the terminal's again.
void script_unload();

// The console's side (sim/console.cpp): the next key byte or -1, a byte the
// loader printed, the loader polling the timer, the loader waiting for a
// key with none there (time jumps to the script's next moment).
int script_input_byte();
void script_output_byte(uint8_t c);
void script_tick();
void script_idle();

// The supervisor's side: after the run with exit status status, prints
// the outcome (with the transcript when the script failed) and returns
// the run's exit status.
int script_report(int status);

} // namespace sim
