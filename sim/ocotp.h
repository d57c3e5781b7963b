// The simulated i.MX28 fuse controller: what tests see of it and set in it.
// The loader reaches it only through the I/O accessors.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t ocotp_base = 0x8002c000;
constexpr uint32_t ocotp_size = 0x2000;
constexpr unsigned ocotp_words = 40;

// Each faults when no fuse controller is attached to the bus.
void ocotp_set_word(unsigned n, uint32_t value);
// A controller that never finishes: its busy bit stays set.
void ocotp_set_stuck_busy(bool stuck);
// Raises the error bit, as a failed operation would; the loader clears it.
void ocotp_raise_error();
bool ocotp_bank_open();
// Reads of fuse words so far.
unsigned ocotp_word_reads();

} // namespace sim
