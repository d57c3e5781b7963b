// The region syntax of the memory commands, read by lib/parse_area_spec.cpp.
#pragma once

#include "types.h"

namespace vexmoor {

// A region "start", "start-end" or "start+size"; without end or size, the
// size has all bits set (up to the end). 0, or -1 when it cannot be read.
[[nodiscard]] int parse_area_spec(const char *str, loff_t *start, loff_t *size);

} // namespace vexmoor
