// The simulated i.MX28 fuse controller (sim/ocotp.cpp): what tests see of
// it and set in it. The loader reaches it only through the I/O accessors.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/bus.h"

namespace sim {

constexpr uint32_t ocotp_base = 0x8002c000;
constexpr uint32_t ocotp_size = 0x2000;
constexpr unsigned ocotp_words = 40;

// A fuse controller at base (the board's at ocotp_base), on the bus for as
// long as it lives, and what tests set in it and see of it.
class ocotp;
std::unique_ptr<ocotp> make_ocotp_model(uint32_t base = ocotp_base);

// The register block on the bus (sim/ocotp.cpp).
class ocotp_regs;

class ocotp : public model_handle<ocotp_regs> {
public:
	~ocotp();

	void set_word(unsigned n, uint32_t value);
	// A controller that never finishes: its busy bit stays set.
	void set_stuck_busy(bool stuck);
	// Raises the error bit, as a failed operation would; the loader clears it.
	void raise_error();
	bool bank_open() const;
	// Reads of fuse words so far.
	unsigned word_reads() const;

private:
	friend std::unique_ptr<ocotp> make_ocotp_model(uint32_t base);
	explicit ocotp(uint32_t base);
};

} // namespace sim
