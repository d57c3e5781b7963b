// The I/O accessors of the simulated board: the SoC's register space goes to
// the register models, everything else is memory the loader may touch.

#include <cstring>

#include "io.h"
#include "sim/bus.h"

namespace vexmoor {

// The accessors reach memory as the bus does: the memory commands may look
// at the loader's heap, whatever the sanitizer build's marks on it say.
template <typename T>
[[gnu::noinline, gnu::no_sanitize_address]] static T mem_read(const volatile void *addr)
{
	return *static_cast<const volatile T *>(addr);
}

template <typename T>
[[gnu::noinline, gnu::no_sanitize_address]] static void mem_write(T val, volatile void *addr)
{
	*static_cast<volatile T *>(addr) = val;
}

static uintptr_t address(const volatile void *addr)
{
	return reinterpret_cast<uintptr_t>(addr);
}

u8 sim_readb(const volatile void *addr)
{
	if (sim::bus_is_io(address(addr)))
		return static_cast<u8>(sim::bus_read(static_cast<uint32_t>(address(addr)), 1));
	return mem_read<u8>(addr);
}

u16 sim_readw(const volatile void *addr)
{
	if (sim::bus_is_io(address(addr)))
		return static_cast<u16>(sim::bus_read(static_cast<uint32_t>(address(addr)), 2));
	return mem_read<u16>(addr);
}

u32 sim_readl(const volatile void *addr)
{
	if (sim::bus_is_io(address(addr)))
		return sim::bus_read(static_cast<uint32_t>(address(addr)), 4);
	return mem_read<u32>(addr);
}

void sim_writeb(u8 val, volatile void *addr)
{
	if (sim::bus_is_io(address(addr)))
		return sim::bus_write(static_cast<uint32_t>(address(addr)), val, 1);
	mem_write<u8>(val, addr);
}

void sim_writew(u16 val, volatile void *addr)
{
	if (sim::bus_is_io(address(addr)))
		return sim::bus_write(static_cast<uint32_t>(address(addr)), val, 2);
	mem_write<u16>(val, addr);
}

void sim_writel(u32 val, volatile void *addr)
{
	if (sim::bus_is_io(address(addr)))
		return sim::bus_write(static_cast<uint32_t>(address(addr)), val, 4);
	mem_write<u32>(val, addr);
}

} // namespace vexmoor
