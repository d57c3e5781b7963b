// The simulated SoC's address decoder and what every register model is
// made of: a block of registers at a base that answers the loader's reads
// and writes. Host code; the loader reaches it only through the I/O
// accessors (arch/sim/io.cpp).
#pragma once

#include <cstdint>
#include <memory>

namespace sim {

// One register block of the SoC. Offsets are relative to the block's base;
// width is 1, 2 or 4 bytes. A model answers exactly what the driver may use
// and calls unmodelled() for anything else. A model is on the bus from its
// construction to its destruction; two models never overlap.
class mmio_model {
public:
	mmio_model(const char *name, uint32_t base, uint32_t size);
	virtual ~mmio_model();
	mmio_model(const mmio_model &) = delete;
	mmio_model &operator=(const mmio_model &) = delete;
	virtual uint32_t read(uint32_t offset, int width) = 0;
	virtual void write(uint32_t offset, uint32_t value, int width) = 0;

	const char *name() const { return name_; }
	uint32_t base() const { return base_; }
	uint32_t size() const { return size_; }

	// Stops the simulation: the driver touched a register this model does
	// not have, or used it in a way the hardware does not allow.
	[[noreturn]] void unmodelled(const char *what, uint32_t offset, int width) const;

private:
	const char *name_;
	uint32_t base_;
	uint32_t size_;
};

// The set, clear and toggle aliases of an i.MX28 register, at +4, +8 and
// +0xc from it.
constexpr uint32_t REG_SET = 0x4;
constexpr uint32_t REG_CLR = 0x8;
constexpr uint32_t REG_TOG = 0xc;

// What a write of value through alias (0 for the register itself, or one
// of its aliases) makes of a register that held old. A write of the
// register itself changes only the writable bits; any other alias changes
// nothing.
constexpr uint32_t alias_write(uint32_t old, uint32_t alias, uint32_t value, uint32_t writable = ~0u)
{
	switch (alias) {
	case 0:
		return (old & ~writable) | (value & writable);
	case REG_SET:
		return old | value;
	case REG_CLR:
		return old & ~value;
	case REG_TOG:
		return old ^ value;
	default:
		return old;
	}
}

// Models are destroyed by the simulator's own code, which knows their
// types (it is built without run-time type information, the tests with it).
struct model_deleter {
	void operator()(mmio_model *model) const;
};
// What a make_*_model function of a register block returns: the model,
// on the bus for as long as the pointer holds it.
using model_ptr = std::unique_ptr<mmio_model, model_deleter>;

// What tests hold of a register block they look into and set (sim/clkctrl.h,
// sim/ocotp.h, sim/pinctrl.h): the block's model, of type Regs, on the bus
// from the handle's making (by the block's make_*_model) to its end. Regs is
// complete only in the block's own file, which therefore defines the
// handle's destructor.
template <class Regs>
class model_handle {
public:
	model_handle(const model_handle &) = delete;
	model_handle &operator=(const model_handle &) = delete;

protected:
	explicit model_handle(uint32_t base) : regs_(std::make_unique<Regs>(base)) {}
	~model_handle() = default;

	std::unique_ptr<Regs> regs_;
};

uint32_t bus_read(uint32_t addr, int width);
void bus_write(uint32_t addr, uint32_t value, int width);
// True when the address belongs to the SoC's register or on-chip memory
// space (where only models answer), false for memory the loader may touch
// directly (the simulated SDRAM, the simulator's own memory).
bool bus_is_io(uintptr_t addr);

// Stops the simulation with a message naming the fault (exit status 3).
[[noreturn]] void fault(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace sim
