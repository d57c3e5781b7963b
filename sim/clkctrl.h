// The simulated i.MX28 clock controller (sim/clkctrl.cpp): the registers of
// the clock tree and the chip's reset register, with their set, clear and
// toggle aliases. The loader reaches it only through the I/O accessors;
// tests, and the SSP port for its clock, look into it through clkctrl.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/bus.h"

namespace sim {

constexpr uint32_t clkctrl_base = 0x80040000;
constexpr uint32_t clkctrl_size = 0x2000;

// Registers 0x000 to 0x1e0, one per 16 bytes (the aliases share a slot).
constexpr unsigned clkctrl_slots = 0x1f;

struct clkctrl_state {
	std::array<uint32_t, clkctrl_slots> value;
	// Reads left until the busy bit of each divider field clears.
	std::array<std::array<unsigned, 2>, clkctrl_slots> busy_left;
};

struct clkctrl_write {
	uint32_t offset; // as written: the register or one of its aliases
	uint32_t value;
	bool operator==(const clkctrl_write &) const = default;
};

// A clock controller at base (the board's at clkctrl_base), on the bus for
// as long as it lives, with a look at its state that has no side effects.
// (The model is built without run-time type information; this handle keeps
// its type out of the tests.)
class clkctrl;
std::unique_ptr<clkctrl> make_clkctrl_model(uint32_t base = clkctrl_base);

// The register block on the bus (sim/clkctrl.cpp).
class clkctrl_regs;

class clkctrl : public model_handle<clkctrl_regs> {
public:
	~clkctrl();

	uint32_t raw(uint32_t offset) const;
	void set_raw(uint32_t offset, uint32_t value);
	clkctrl_state snapshot() const;
	void restore(const clkctrl_state &s);
	// How many reads a busy bit survives after a divider change (at least 1).
	void set_busy_reads(unsigned n);
	// Reads of the register at offset (its aliases are never read).
	unsigned reads(uint32_t offset) const;
	// Records every write from now on, forgetting those recorded before.
	void start_log();
	const std::vector<clkctrl_write> &writes() const;
	// What bit 1 of the reset register does; board_reset() unless replaced.
	void set_reset_handler(void (*fn)());
	// The rate of the SSP0 clock its registers give, in Hz (0: gated).
	uint64_t ssp0_rate() const;

private:
	friend std::unique_ptr<clkctrl> make_clkctrl_model(uint32_t base);
	explicit clkctrl(uint32_t base);
};

} // namespace sim
