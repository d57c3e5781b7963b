// The simulated SoC's address decoder: register blocks and on-chip memory
// are answered by models; an access that no model covers stops the run.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/sim.h"

namespace sim {

namespace {

// The i.MX28's peripheral space and its on-chip RAM and ROM.
constexpr uintptr_t io_start = 0x80000000;
constexpr uintptr_t io_end = 0x90000000;
constexpr uintptr_t ocram_end = 0x00100000;

std::vector<mmio_model *> &models()
{
	static std::vector<mmio_model *> list;
	return list;
}

mmio_model *find(uint32_t addr)
{
	for (mmio_model *m : models())
		if (addr >= m->base() && addr - m->base() < m->size())
			return m;
	return nullptr;
}

void check_width(uint32_t addr, int width)
{
	if (addr % width)
		fault("unaligned %d-byte access at 0x%08x", width, addr);
}

} // namespace

mmio_model::mmio_model(const char *name, uint32_t base, uint32_t size)
	: name_(name), base_(base), size_(size)
{
	bus_attach(this);
}

mmio_model::~mmio_model()
{
	auto &list = models();
	for (auto it = list.begin(); it != list.end(); ++it)
		if (*it == this) {
			list.erase(it);
			break;
		}
}

void mmio_model::unmodelled(const char *what, uint32_t offset, int width) const
{
	fault("%s: %s of %d bytes at 0x%08x (offset 0x%x) is not modelled", name_, what, width,
	      base_ + offset, offset);
}

void bus_attach(mmio_model *model)
{
	for (mmio_model *m : models())
		if (model->base() < m->base() + m->size() && m->base() < model->base() + model->size())
			fault("model %s overlaps model %s", model->name(), m->name());
	models().push_back(model);
}

bool bus_is_io(uintptr_t addr)
{
	return (addr >= io_start && addr < io_end) || addr < ocram_end;
}

uint32_t bus_read(uint32_t addr, int width)
{
	check_width(addr, width);
	mmio_model *m = find(addr);
	if (!m)
		fault("read of %d bytes at 0x%08x: no device there", width, addr);
	return m->read(addr - m->base(), width);
}

void bus_write(uint32_t addr, uint32_t value, int width)
{
	check_width(addr, width);
	mmio_model *m = find(addr);
	if (!m)
		fault("write of %d bytes (0x%x) at 0x%08x: no device there", width, value, addr);
	m->write(addr - m->base(), value, width);
}

void fault(const char *fmt, ...)
{
	console_flush_output();
	va_list ap;
	va_start(ap, fmt);
	std::fputs("\nvexmoor-sim: fault: ", stderr);
	std::vfprintf(stderr, fmt, ap);
	std::fputs("\n", stderr);
	va_end(ap);
	std::fflush(stderr);
	std::_Exit(3);
}

} // namespace sim
