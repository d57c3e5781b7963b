// The simulated board's end at a hand-off: the console line, the record of
// --handoff read from the simulated SDRAM, then the run ends with its own
// exit status.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/board_handoff.h"
#include "sim/sim.h"

namespace sim {

namespace {

bool read_sdram(uint32_t addr, void *buf, size_t len)
{
	uint64_t size = static_cast<uint64_t>(board_options().ram_mib) << 20;
	if (addr < sdram_base || len > size || addr - sdram_base > size - len)
		return false;
	std::memcpy(buf, reinterpret_cast<const void *>(static_cast<uintptr_t>(addr)), len);
	return true;
}

} // namespace

void board_handoff(const handoff_state &s)
{
	console_flush_output();
	std::string line = handoff_line(s) + "\r\n";
	for (char c : line)
		console_output_byte(static_cast<uint8_t>(c));
	console_flush_output();

	if (const char *dir = board_options().handoff_dir) {
		std::string error;
		if (!handoff_write(dir, s, read_sdram, error)) {
			std::fprintf(stderr, "vexmoor: --handoff: %s\n", error.c_str());
			std::_Exit(1);
		}
	}
	// A console script sees the last lines too (and ends the run when
	// they were all it waited for).
	console_tick();
	std::_Exit(exit_handoff);
}

} // namespace sim
