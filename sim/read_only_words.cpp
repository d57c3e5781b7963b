// The register blocks of sim/read_only_words.h: words that read as a value
// the board gives, and nothing else.

#include <algorithm>

#include "sim/read_only_words.h"

namespace sim {

namespace {

// Answers 32-bit reads at the listed offsets, all with the same value; any other access within the
// block goes to unmodelled().
class read_only_words_model final : public mmio_model {
public:
	read_only_words_model(const char *name, uint32_t base, uint32_t size,
			      std::initializer_list<uint32_t> offsets, uint32_t (*value)())
		: mmio_model(name, base, size), offsets_(offsets), value_(value)
	{
	}

	uint32_t read(uint32_t offset, int width) override
	{
		if (width != 4 || std::find(offsets_.begin(), offsets_.end(), offset) == offsets_.end())
			unmodelled("read", offset, width);
		// Asked anew at each read, so a change of the board's options after the model was made is
		// seen.
		return value_();
	}

	void write(uint32_t offset, uint32_t value, int width) override
	{
		unmodelled("write", offset, width);
	}

private:
	// A copy, since the array behind an initializer_list need not outlive the call that made the
	// model.
	std::vector<uint32_t> offsets_;
	uint32_t (*value_)();
};

} // namespace

model_ptr make_read_only_words_model(const char *name, uint32_t base, uint32_t size,
				     std::initializer_list<uint32_t> offsets, uint32_t (*value)())
{
	return model_ptr(new read_only_words_model(name, base, size, offsets, value));
}

} // namespace sim
