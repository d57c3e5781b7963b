// Serial EEPROMs of the 24Cxx family on the I2C bus: the chip description a
// board may give, and the driver's start-up function.
#pragma once

#include "types.h"

namespace vexmoor {

constexpr u8 AT24_FLAG_ADDR16 = 0x80;    // two address bytes
constexpr u8 AT24_FLAG_READONLY = 0x40;
constexpr u8 AT24_FLAG_IRUGO = 0x20;     // readable by all (carried, not acted on)
constexpr u8 AT24_FLAG_TAKE8ADDR = 0x10; // the chip answers on eight addresses

struct at24_platform_data {
	u32 byte_len;
	u16 page_size;
	u8 flags;
};

// Start-up function of level 10: registers the driver "at24" on the I2C bus.
[[nodiscard]] int at24_init();

} // namespace vexmoor
