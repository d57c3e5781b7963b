// The digital control block at 0x8001c000: the chip id register, from the
// --chip-id option. Nothing else of the block is modelled.

#include "sim/digctl.h"
#include "sim/options.h"

namespace sim {

namespace {

constexpr uint32_t digctl_size = 0x2000;

constexpr uint32_t HW_DIGCTL_CHIPID = 0x310;

class digctl_model final : public mmio_model {
public:
	digctl_model() : mmio_model("digctl", digctl_base, digctl_size) {}

	uint32_t read(uint32_t offset, int width) override
	{
		if (width != 4 || offset != HW_DIGCTL_CHIPID)
			unmodelled("read", offset, width);
		return board_options().chip_id;
	}

	void write(uint32_t offset, uint32_t value, int width) override
	{
		unmodelled("write", offset, width);
	}
};

} // namespace

model_ptr make_digctl_model()
{
	return model_ptr(new digctl_model());
}

} // namespace sim
