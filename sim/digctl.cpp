// The digital control block at 0x8001c000: the chip id register, from the
// --chip-id option. Nothing else of the block is modelled.

#include "sim/digctl.h"
#include "sim/options.h"
#include "sim/read_only_words.h"

namespace sim {

namespace {

constexpr uint32_t digctl_size = 0x2000;

constexpr uint32_t HW_DIGCTL_CHIPID = 0x310;

} // namespace

model_ptr make_digctl_model()
{
	return make_read_only_words_model("digctl", digctl_base, digctl_size, {HW_DIGCTL_CHIPID},
					  [] { return board_options().chip_id; });
}

} // namespace sim
