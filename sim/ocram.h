// The on-chip RAM at 0 (sim/ocram.cpp): the boot mode words the ROM leaves
// behind, from --boot-mode.
#pragma once

#include "sim/bus.h"

namespace sim {

constexpr uint32_t ocram_base = 0x00000000;

model_ptr make_ocram_model();

} // namespace sim
