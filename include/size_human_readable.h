// Sizes for people, as the memory and image reports print them.
#pragma once

#include "types.h"

namespace vexmoor {

// Human-readable size ("8 MiB", "1.5 KiB", "1023 Bytes") in a static buffer.
const char *size_human_readable(u64 size);

} // namespace vexmoor
