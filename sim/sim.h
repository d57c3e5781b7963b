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
};
const options &board_options();

// Persistent state that survives a reset of the simulated board (the
// simulator restarts the loader in a fresh process, see supervisor.cpp).
struct persistent_state {
	uint64_t sim_time_ns;
	uint32_t rtc_persistent[6];
	uint32_t resets;
};
persistent_state &persistent();

// The reset register's bit: the board restarts with all loader state afresh.
[[noreturn]] void board_reset();

// Console wiring of the debug UART model.
int console_input_byte();        // next key byte, or -1 if none now
bool console_input_exhausted();  // input ended and every byte is taken
void console_output_byte(uint8_t c);
void console_flush_output();
// The loader waits for a key and none is there.
void console_idle();

// Creates every model of the board (called once per board start).
void board_create_models();
// The clock controller's model (sim/clkctrl.cpp).
void create_clkctrl_model();

} // namespace sim
