// The soft-reset behaviour every i.MX28 block's control register shares:
// bit 31 soft reset, bit 30 clock gate, set and clear aliases. Put into
// reset, a block gates its own clock a few reads later. A model of a block
// keeps one of these for its control register; tests attach one on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/bus.h"

namespace sim {

struct reset_ctrl {
	static constexpr uint32_t sftrst = 1u << 31;
	static constexpr uint32_t clkgate = 1u << 30;

	uint32_t value = sftrst | clkgate; // as the chip comes out of power-on
	unsigned gate_after = 3;           // reads until a block in reset gates its clock
	unsigned gate_in = 0;
	bool logging = false;
	std::vector<std::string> log;     // "set SFTRST", "clr CLKGATE", ...

	uint32_t read();
	// A write of the register (alias 0) or its set, clear or toggle alias.
	void write(uint32_t alias, uint32_t bits);
};

// A register block of 16 bytes at base whose only register is ctrl
// (kept by the caller, which outlives the model).
model_ptr make_reset_block_model(uint32_t base, reset_ctrl *ctrl);

} // namespace sim
