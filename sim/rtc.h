// The real-time clock block at 0x80056000 (sim/rtc.cpp): its persistent
// registers, kept in the state that outlives a reset (sim/state.h).
#pragma once

#include "sim/bus.h"

namespace sim {

constexpr uint32_t rtc_base = 0x80056000;

model_ptr make_rtc_model();

} // namespace sim
