// The board's SDRAM (sim/sdram.cpp): one memory file of ram_mib MiB at
// 0x40000000, mapped again and again above it up to 0x60000000, as the
// memory controller wraps addresses above the fitted size. Shared with the
// processes forked later.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

constexpr uintptr_t sdram_base = 0x40000000;
constexpr uintptr_t sdram_window_end = 0x60000000;
bool map_sdram(unsigned ram_mib, std::string &error);
void unmap_sdram();

} // namespace sim
