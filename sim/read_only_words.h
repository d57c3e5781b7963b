// A register block of which the loader only reads words at a few offsets,
// each giving the same value (sim/read_only_words.cpp): the chip id of the
// digital control block, the boot mode words in the on-chip RAM.
#pragma once

#include <initializer_list>
#include <vector>

#include "sim/bus.h"

namespace sim {

// The block name at base, size bytes long: a 32-bit read at one of offsets
// gives value(); any other access is unmodelled.
model_ptr make_read_only_words_model(const char *name, uint32_t base, uint32_t size,
				     std::initializer_list<uint32_t> offsets, uint32_t (*value)());

} // namespace sim
