// The simulated i.MX28 SSP port in SD/MMC mode (sim/ssp.cpp), with the card
// of sim/sdcard.h behind it.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/bus.h"

namespace sim {

class sdcard;

constexpr uint32_t ssp0_base = 0x80010000;
constexpr uint32_t ssp_size = 0x2000;

// The SSP port at base with card behind it (none: an empty slot), its
// controller clock given by rate (Hz); tests give both, the board the card
// of the options and its clock controller's ssp0 clock.
model_ptr make_ssp_model(uint32_t base, sdcard *card, std::function<uint64_t()> rate);
// A port that stops answering, for tests of the driver's time-outs. command:
// a command that is started never ends (run stays set, no error bit comes);
// data: the FIFO of a read never gets a word. ssp is a model made by
// make_ssp_model.
enum class ssp_hang { none, command, data };
void ssp_set_hang(mmio_model *ssp, ssp_hang hang);

} // namespace sim
