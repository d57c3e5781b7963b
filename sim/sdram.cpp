// The board's SDRAM: a memory file of the fitted size at 0x40000000, mapped
// again and again above it up to 0x60000000, since the memory controller
// ignores the address bits above the fitted size. Mapped shared before the
// board processes are forked, so its contents outlive a reset.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "sim/sdram.h"

namespace sim {

namespace {

constinit int sdram_fd = -1;
constinit uintptr_t sdram_mapped_end = 0;

std::string hex(uintptr_t addr)
{
	char text[24];
	std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(addr));
	return text;
}

} // namespace

bool map_sdram(unsigned ram_mib, std::string &error)
{
	size_t size = static_cast<size_t>(ram_mib) << 20;
	if (sdram_fd >= 0) {
		error = "the SDRAM is mapped already";
		return false;
	}
	if (!size || (sdram_window_end - sdram_base) % size) {
		error = "an SDRAM of " + std::to_string(ram_mib) + " MiB does not fit the memory window";
		return false;
	}
	int fd = memfd_create("vexmoor-sdram", MFD_CLOEXEC);
	if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) < 0) {
		error = std::string("cannot create the SDRAM: ") + std::strerror(errno);
		if (fd >= 0)
			close(fd);
		return false;
	}
	sdram_fd = fd;
	sdram_mapped_end = sdram_base;

	for (uintptr_t addr = sdram_base; addr < sdram_window_end; addr += size) {
		void *want = reinterpret_cast<void *>(addr);
		void *got = mmap(want, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
		if (got != want) {
			std::string why = "the address range is in use";
			if (got == MAP_FAILED && errno != EEXIST)
				why = std::strerror(errno);
			// A kernel without MAP_FIXED_NOREPLACE puts the mapping elsewhere.
			if (got != MAP_FAILED)
				munmap(got, size);
			error = "cannot map the SDRAM at " + hex(addr) + "-" + hex(addr + size - 1) + ": " + why;
			unmap_sdram();
			return false;
		}
		sdram_mapped_end = addr + size;
	}
	return true;
}

void unmap_sdram()
{
	if (sdram_fd < 0)
		return;
	if (sdram_mapped_end > sdram_base)
		munmap(reinterpret_cast<void *>(sdram_base), sdram_mapped_end - sdram_base);
	close(sdram_fd);
	sdram_fd = -1;
	sdram_mapped_end = 0;
}

} // namespace sim
