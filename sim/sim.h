// The simulated VKR-20410: what the models of the SoC's register blocks and
// the rest of the simulator share. Host code; the loader reaches it only
// through the I/O accessors and the arch/sim hooks.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// One register block of the SoC. Offsets are relative to the block's base;
// width is 1, 2 or 4 bytes. A model answers exactly what the driver may use
// and calls unmodelled() for anything else.
class mmio_model {
public:
	mmio_model(const char *name, uint32_t base, uint32_t size);
	virtual ~mmio_model();
	virtual uint32_t read(uint32_t offset, int width) = 0;
	virtual void write(uint32_t offset, uint32_t value, int width) = 0;

	const char *name() const { return name_; }
	uint32_t base() const { return base_; }
	uint32_t size() const { return size_; }

	// Stops the simulation: the driver touched a register this model does
	// not have, or used it in a way the hardware does not allow.
	[[noreturn]] void unmodelled(const char *what, uint32_t offset, int width) const;

private:
	const char *name_;
	uint32_t base_;
	uint32_t size_;
};

// Models register themselves on construction and stay for the run.
void bus_attach(mmio_model *model);
uint32_t bus_read(uint32_t addr, int width);
void bus_write(uint32_t addr, uint32_t value, int width);
// True when the address belongs to the SoC's register or on-chip memory
// space (where only models answer), false for memory the loader may touch
// directly (the simulated SDRAM, the simulator's own memory).
bool bus_is_io(uintptr_t addr);

// Stops the simulation with a message naming the fault (exit status 3).
[[noreturn]] void fault(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Time: simulated (advanced by polls of the timer) when input is not a
// terminal, real otherwise.
uint64_t now_ns();
// Called by the timer model on every read of its count: in simulated time
// each poll moves time on by one quantum.
void time_poll();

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

const options &board_options();
void set_board_options(const options &opts);
// Reads the command line into opts: 0 to run the board, 1 when --help was
// asked for (message holds the help text), 2 for a bad command line
// (message says what is wrong).
int parse_options(int argc, const char *const argv[], options &opts, std::string &message);
// Moves time on to ns at least (simulated time only): the loader waits
// for something that comes at a known time.
void time_advance_to(uint64_t ns);

// Persistent state that survives a reset of the simulated board (the
// simulator restarts the loader in a fresh process, see supervisor.cpp).
struct persistent_state {
	uint64_t sim_time_ns;
	uint32_t rtc_persistent[6];
	uint32_t resets;
};
persistent_state &persistent();
// Moves the persistent state to a page shared with every process forked
// afterwards, so that the boards started after a reset see it.
bool persistent_share(std::string &error);

// The SDRAM: one memory file of ram_mib MiB at 0x40000000, mapped again
// and again above it up to 0x60000000, as the memory controller wraps
// addresses above the fitted size. Shared with the processes forked later.
constexpr uintptr_t sdram_base = 0x40000000;
constexpr uintptr_t sdram_window_end = 0x60000000;
bool map_sdram(unsigned ram_mib, std::string &error);
void unmap_sdram();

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

// Console wiring of the debug UART model. console_setup() connects it to
// the serial terminal: keys from in_fd, output to out_fd; interactive when
// in_fd is a terminal.
void console_setup(int in_fd, int out_fd, bool interactive);
int console_input_byte();        // next key byte, or -1 if none now
bool console_input_exhausted();  // input ended and every byte is taken
void console_output_byte(uint8_t c);
void console_flush_output();
// The loader waits for a key and none is there.
void console_idle();
// The loader waits on the timer: on a terminal, output that has waited
// long enough is written out.
void console_tick();

// Creates every model of the board (called once per board start).
void board_create_models();
// The clock controller's model (sim/clkctrl.cpp).
void create_clkctrl_model();
// The SSP port with the card of --sd behind it (sim/ssp.cpp); it stays
// attached to the bus for the run.
mmio_model *create_ssp_model();

} // namespace sim
