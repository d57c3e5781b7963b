// The end of a run at a hand-off: what the loader gives the program it
// starts (entry, r0 to r2, the processor's state, the SDRAM still claimed)
// as one line on the console and, with --handoff DIR, as files: a text
// record, the boot description at r2 (the device tree blob or the ATAG
// list) and the bytes at the entry. Host code, shared by every simulator
// of the board: it reads the board's memory through a function it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

struct handoff_region {
	uint64_t start;
	uint64_t end;           // inclusive
	std::string name;
};

struct handoff_state {
	bool application = false;       // go or an image of the loader, not a kernel
	uint32_t entry = 0;
	uint32_t r0 = 0, r1 = 0, r2 = 0;
	bool mmu_on = false;
	bool icache_on = false;
	bool dcache_on = false;
	bool irqs_masked = false;
	bool big_endian = false;
	std::string mode;               // "svc", "usr", ...
	std::vector<handoff_region> regions;    // SDRAM regions still claimed
	std::vector<std::string> args;          // the application's arguments
	uint32_t image_size = 0;        // bytes at the entry to keep (0: none)
	// The loader's heap, where the simulator can see it: bytes in use
	// (negative: not known) and the result of its consistency check.
	int64_t heap_in_use = -1;
	std::string heap_check;
};

// Reads len bytes of the board's memory at addr; false where there is no
// memory.
using memory_reader = std::function<bool(uint32_t addr, void *buf, size_t len)>;

// The console line of the hand-off, without its line end.
std::string handoff_line(const handoff_state &s);
// Writes handoff.txt, the boot description at r2 (oftree.dtb up to its
// totalsize, or atags.bin up to and with ATAG_NONE) and image.bin into dir
// (made if missing). False with a message in error when a file cannot be
// written.
bool handoff_write(const std::string &dir, const handoff_state &s, const memory_reader &read,
		   std::string &error);

// The boot description is kept only up to these sizes.
constexpr uint32_t handoff_max_blob = 16u << 20;
constexpr uint32_t handoff_max_atags = 64u << 10;

} // namespace sim
