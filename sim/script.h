// The scripted console (sim/script.cpp): a script plays the person at the
// board, waiting for texts on the console and typing texts and keys, in
// simulated time. Host code of the simulator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// The exit status of a run whose script failed.
constexpr int script_failed_status = 1;

class console_script;
struct script_text;

// Reads the script at path and sets up its progress in memory shared with
// the board processes started later; null with error saying what and
// where. board_args receives the script's board options. From its making
// to its end the script is the console, in the terminal's place (one at a
// time: a second one is a fault).
std::unique_ptr<console_script> make_script(const std::string &path, std::vector<std::string> &board_args,
					    std::string &error);

class console_script {
public:
	~console_script();
	console_script(const console_script &) = delete;
	console_script &operator=(const console_script &) = delete;

	// The supervisor's side: after the run with exit status status, prints
	// the outcome (with the transcript when the script failed) and returns
	// the run's exit status.
	int report(int status) const;

private:
	friend std::unique_ptr<console_script> make_script(const std::string &path,
							   std::vector<std::string> &board_args,
							   std::string &error);
	console_script();

	std::unique_ptr<script_text> text_;
};

// True while a script is the console.
bool script_active();

// The console's side (sim/console.cpp): the next key byte or -1, a byte the
// loader printed, the loader polling the timer, the loader waiting for a
// key with none there (time jumps to the script's next moment).
int script_input_byte();
void script_output_byte(uint8_t c);
void script_tick();
void script_idle();

} // namespace sim
