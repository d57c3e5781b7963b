// The soft reset and clock gate of an i.MX28 block's control register, and
// a model with that register alone.

#include "sim/reset_block.h"

namespace sim {

namespace {

std::string bit_names(uint32_t bits)
{
	std::string s;
	if (bits & reset_ctrl::sftrst)
		s += "SFTRST";
	if (bits & reset_ctrl::clkgate)
		s += s.empty() ? "CLKGATE" : "|CLKGATE";
	if (bits & ~(reset_ctrl::sftrst | reset_ctrl::clkgate))
		s += s.empty() ? "other" : "|other";
	return s;
}

} // namespace

// A read moves the countdown on before it gives the value. With gate_in at 3, two reads still show
// the clock running and the third already returns CLKGATE set. A gate_in of 0 means no countdown,
// and testing it first keeps the unsigned counter from wrapping.
uint32_t reset_ctrl::read()
{
	if (gate_in && --gate_in == 0)
		value |= clkgate;
	return value;
}

void reset_ctrl::write(uint32_t alias, uint32_t bits)
{
	static const char *const names[] = {"write", "set", "clr", "tog"};
	if (logging)
		log.push_back(std::string(names[(alias / 4) & 3]) + " " + bit_names(bits));
	uint32_t old = value;
	value = alias_write(value, alias, bits);
	// The countdown starts when SFTRST goes from clear to set, so setting it again during a reset
	// does not restart it. Leaving reset cancels a countdown that has not run out.
	if (!(old & sftrst) && (value & sftrst))
		gate_in = gate_after;
	if (!(value & sftrst))
		gate_in = 0;
}

namespace {

class reset_block_model final : public mmio_model {
public:
	reset_block_model(uint32_t base, reset_ctrl *ctrl) : mmio_model("block", base, 0x10), ctrl_(ctrl) {}

	uint32_t read(uint32_t offset, int width) override
	{
		if (offset || width != 4)
			unmodelled("read", offset, width);
		return ctrl_->read();
	}

	void write(uint32_t offset, uint32_t value, int width) override
	{
		if (width != 4 || offset % 4)
			unmodelled("write", offset, width);
		ctrl_->write(offset, value);
	}

private:
	reset_ctrl *ctrl_;
};

} // namespace

model_ptr make_reset_block_model(uint32_t base, reset_ctrl *ctrl)
{
	return model_ptr(new reset_block_model(base, ctrl));
}

} // namespace sim
