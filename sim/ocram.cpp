// The on-chip RAM at 0: all the loader finds there is the word in which the
// ROM leaves the boot mode, at one address for revision 1.2 silicon and at
// another for the others; both hold the --boot-mode option.

#include "sim/ocram.h"
#include "sim/options.h"

namespace sim {

namespace {

constexpr uint32_t ocram_size = 0x20000;

constexpr uint32_t boot_mode_word_rev_1_2 = 0x00019bf0;
constexpr uint32_t boot_mode_word = 0x0001a7f0;

class ocram_model final : public mmio_model {
public:
	ocram_model() : mmio_model("ocram", ocram_base, ocram_size) {}

	uint32_t read(uint32_t offset, int width) override
	{
		if (width != 4 || (offset != boot_mode_word && offset != boot_mode_word_rev_1_2))
			unmodelled("read", offset, width);
		return board_options().boot_mode;
	}

	void write(uint32_t offset, uint32_t value, int width) override
	{
		unmodelled("write", offset, width);
	}
};

} // namespace

model_ptr make_ocram_model()
{
	return model_ptr(new ocram_model());
}

} // namespace sim
