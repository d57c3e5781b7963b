// The simulated board's end at a hand-off: the console line, the record of
// --handoff read from the simulated SDRAM, then the run ends with its own
// exit status.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/board_handoff.h"
#include "sim/console.h"
#include "sim/options.h"
#include "sim/sdram.h"
#include "sim/supervisor.h"

namespace sim {

namespace {

// The record reads the SDRAM as the bus would: the image at the entry runs
// to the end of its region, past the heap block it may lie in, over bytes
// the sanitizer build marks as the heap's own.
[[gnu::no_sanitize_address]] bool read_sdram(uint32_t addr, void *buf, size_t len)
{
	uint64_t size = static_cast<uint64_t>(board_options().ram_mib) << 20;
	if (addr < sdram_base || len > size || addr - sdram_base > size - len)
		return false;
	const volatile uint8_t *from = reinterpret_cast<const volatile uint8_t *>(static_cast<uintptr_t>(addr));
	uint8_t *to = static_cast<uint8_t *>(buf);
	for (size_t i = 0; i < len; i++)
		to[i] = from[i];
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
