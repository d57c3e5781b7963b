// The digital control block at 0x8001c000 (sim/digctl.cpp): the chip id
// register, from --chip-id.
#pragma once

#include "sim/bus.h"

namespace sim {

constexpr uint32_t digctl_base = 0x8001c000;

model_ptr make_digctl_model();

} // namespace sim
