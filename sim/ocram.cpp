// The on-chip RAM at 0: all the loader finds there is the word in which the
// ROM leaves the boot mode, at one address for revision 1.2 silicon and at
// another for the others; both hold the --boot-mode option.

#include "sim/ocram.h"
#include "sim/options.h"
#include "sim/read_only_words.h"

namespace sim {

namespace {

constexpr uint32_t ocram_size = 0x20000;

constexpr uint32_t boot_mode_word_rev_1_2 = 0x00019bf0;
constexpr uint32_t boot_mode_word = 0x0001a7f0;

} // namespace

model_ptr make_ocram_model()
{
	return make_read_only_words_model("ocram", ocram_base, ocram_size,
					  {boot_mode_word, boot_mode_word_rev_1_2},
					  [] { return board_options().boot_mode; });
}

} // namespace sim
