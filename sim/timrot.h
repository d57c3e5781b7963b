// The timers and rotary decoder block at 0x80068000 (sim/timrot.cpp):
// timer 0, the loader's clock source.
#pragma once

#include "sim/bus.h"

namespace sim {

constexpr uint32_t timrot_base = 0x80068000;

model_ptr make_timrot_model();

} // namespace sim
