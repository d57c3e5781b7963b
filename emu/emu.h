// The emulated VKR-20410: the real board image run by Unicorn's ARM926
// against the simulated board's register models, card, EEPROM, terminal,
// console scripts, supervisor and reset. What the parts of the emulator
// share. Host code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

// The emulator's own options (the board's are the simulator's).
struct emu_options {
	std::string image;              // --image: the board image (vexmoor.bin)
	std::string elf;                // --elf: its ELF, for the idle hint
	uint32_t load_addr = 0x43000000; // --load-addr: where the boot ROM puts the image
	bool check_alignment = true;    // unaligned accesses stop the run (--no-check-alignment: not)
	int ram_fill = -1;              // --ram-fill: the SDRAM's bytes at power-on (-1: zero)
	bool stats = false;             // --emu-stats: instructions and time on standard error
	uint32_t uart8250 = 0;          // --uart8250: a test 8250's registers (0: none)
	bool run_kernel = false;        // --kernel: after the hand-off, run the kernel
};
const emu_options &options();

// Takes the emulator's options out of argv (what is left is the
// simulator's); 0, 1 for --help (message holds the help), 2 for a bad
// option (message says why).
int take_options(std::vector<char *> &argv, std::string &message);
std::string options_help();

// Counters shared by every board process of the run, for --emu-stats.
struct run_counters {
	uint64_t instructions;   // guest instructions, all boards of the run
	uint64_t exceptions;     // exceptions delivered to the image
	uint64_t skipped_ns;     // board time skipped while the image only polled
	uint64_t advanced_ns;    // board time the models added (card bus, key waits)
};
run_counters &counters();
bool counters_share(std::string &error);

// Board time: guest instructions at the core clock plus what the models
// add (the card's bus time, waits skipped).
constexpr uint64_t core_hz = 454000000;
// The instructions the guest has run so far (exact: counted one by one).
uint64_t instructions();
// Called by the bus glue: an access to a register other than the ones a
// wait polls (the timer count, the UART's flags).
void note_other_io();
// A board process starts: its instructions count into the time from now.
void time_board_started();

// Runs the board image: never returns (the run ends in the terminal,
// the script, a reset or a fault).
// Addresses in the image that the emulator watches: the loader's idle hint
// and its jumps into a kernel or an application (0: none).
struct image_hooks {
	uint32_t idle;
	uint32_t start_kernel;
	uint32_t start_application;
};
[[noreturn]] void run_board(const std::vector<uint8_t> &image, const image_hooks &hooks);

// The address of a symbol in an ELF32 file; 0 when there is none.
uint32_t elf_symbol(const std::string &path, const char *name);

} // namespace emu
