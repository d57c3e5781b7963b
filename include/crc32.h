// CRC-32 of IEEE 802.3, as zlib computes it.
#pragma once

#include "types.h"

namespace vexmoor {

u32 crc32(u32 crc, const void *buf, size_t len);

} // namespace vexmoor
