// The debug UART at 0x80074000 (sim/duart.cpp), wired to the serial
// terminal (sim/console.h).
#pragma once

#include "sim/bus.h"

namespace sim {

constexpr uint32_t duart_base = 0x80074000;

model_ptr make_duart_model();

} // namespace sim
