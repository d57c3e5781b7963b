// The simulated SoC's address decoder: register blocks and on-chip memory
// are answered by models; an access that no model covers stops the run, or
// with --unmodelled report is reported and reads as 0.

#include <setjmp.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/bus.h"
#include "sim/console.h"
#include "sim/options.h"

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

// Where a reported access goes on: the bus access under way, which then
// reads as 0 (a write does nothing).
sigjmp_buf *report_point = nullptr;

bool reporting()
{
	return board_options().unmodelled > 0;
}

void report_text(const char *text)
{
	console_flush_output();
	std::fprintf(stderr, "\nvexmoor-sim: %s (not stopped: a read gives 0, a write does nothing)\n", text);
	std::fflush(stderr);
}

[[noreturn]] void vfault(const char *fmt, va_list ap)
{
	console_flush_output();
	std::fputs("\nvexmoor-sim: fault: ", stderr);
	std::vfprintf(stderr, fmt, ap);
	std::fputs("\n", stderr);
	std::fflush(stderr);
	std::_Exit(3);
}

// An access that nothing answers: reported, or the end of the run.
__attribute__((format(printf, 1, 2))) void unanswered(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	if (!reporting())
		vfault(fmt, ap);
	char text[160];
	std::vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	report_text(text);
}

// Runs the access; an unmodelled register in it (reported) makes it 0.
template <typename F>
uint32_t reported_access(F access)
{
	if (!reporting())
		return access();
	sigjmp_buf here;
	sigjmp_buf *outer = report_point;
	if (sigsetjmp(here, 0)) {
		report_point = outer;
		return 0;
	}
	report_point = &here;
	uint32_t value = access();
	report_point = outer;
	return value;
}

void attach(mmio_model *model)
{
	for (mmio_model *m : models())
		if (model->base() < m->base() + m->size() && m->base() < model->base() + model->size())
			fault("model %s overlaps model %s", model->name(), m->name());
	models().push_back(model);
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
	attach(this);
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

void model_deleter::operator()(mmio_model *model) const
{
	delete model;
}

void mmio_model::unmodelled(const char *what, uint32_t offset, int width) const
{
	if (reporting() && report_point) {
		char text[160];
		std::snprintf(text, sizeof(text), "%s: %s of %d bytes at 0x%08x (offset 0x%x) is not modelled",
			      name_, what, width, base_ + offset, offset);
		report_text(text);
		siglongjmp(*report_point, 1);
	}
	fault("%s: %s of %d bytes at 0x%08x (offset 0x%x) is not modelled", name_, what, width,
	      base_ + offset, offset);
}

bool bus_is_io(uintptr_t addr)
{
	return (addr >= io_start && addr < io_end) || addr < ocram_end;
}

uint32_t bus_read(uint32_t addr, int width)
{
	check_width(addr, width);
	mmio_model *m = find(addr);
	if (!m) {
		unanswered("read of %d bytes at 0x%08x: no device there", width, addr);
		return 0;
	}
	return reported_access([&] { return m->read(addr - m->base(), width); });
}

void bus_write(uint32_t addr, uint32_t value, int width)
{
	check_width(addr, width);
	mmio_model *m = find(addr);
	if (!m) {
		unanswered("write of %d bytes (0x%x) at 0x%08x: no device there", width, value, addr);
		return;
	}
	reported_access([&] {
		m->write(addr - m->base(), value, width);
		return 0u;
	});
}

void fault(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vfault(fmt, ap);
}

} // namespace sim
