// Little- and big-endian words read byte by byte from outside data (a card's
// sectors, an image header, an environment image), at any alignment: the
// board traps misaligned word loads.
#pragma once

#include "types.h"

namespace vexmoor {

inline u32 get_le32(const u8 *p)
{
	return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
	       static_cast<u32>(p[3]) << 24;
}

inline u32 get_be32(const u8 *p)
{
	return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 |
	       static_cast<u32>(p[3]);
}

} // namespace vexmoor
