// The simulated board's command line (sim/options.cpp): the options, their
// parser and the options of the board being run.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// Board options, as given on the command line.
struct options {
	unsigned ram_mib = 128;
	uint32_t chip_id = 0x28000001;
	uint32_t boot_mode = 9;
	bool interactive = false;   // input is a terminal
	const char *script = nullptr;   // --script: the console script to play
	const char *transcript = nullptr; // --transcript: where a script run's console bytes go
	const char *eeprom = nullptr;   // --eeprom: the EEPROM's 256 bytes, written back
	int board_id = -1;              // --board-id: byte 0 of the EEPROM (not given: 0)
	bool no_eeprom = false;         // --no-eeprom: nothing at 0x50 on the I2C bus
	const char *sd_image = nullptr;   // --sd: the card's contents (no card without it)
	const char *sd_kind = nullptr;    // --sd-kind: sdhc (default), sdsc, sd1, mmc, wp, stuck
	bool sd_stats = false;            // --sd-stats: print the card's counters at the end
	const char *handoff_dir = nullptr; // --handoff: where the hand-off record goes
	// --unmodelled: 1 (report) an access no model answers is reported and
	// reads as 0, the run goes on; 0 (stop) it ends the run with status 3;
	// -1 (not given) report at a terminal, stop otherwise.
	int unmodelled = -1;
};
// A number as people write them on the command line: decimal, 0x
// hexadecimal or 0 octal, all of the text, 32 bits at most.
bool parse_u32(const char *text, uint32_t &value);
// One line of an option list in a help text: "  NAME VALUE" (no VALUE for a
// flag) padded to column, at least one space, then help.
std::string option_help_line(const char *name, const char *value, const char *help,
			     size_t column);

// The options of the run, read by the models and the supervisor.
const options &board_options();
void set_board_options(const options &opts);
// Reads the command line into opts: 0 to run the board, 1 when --help was
// asked for (message holds the help text), 2 for a bad command line
// (message says what is wrong).
int parse_options(int argc, const char *const argv[], options &opts, std::string &message);

} // namespace sim
