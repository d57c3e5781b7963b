// The real-time clock block at 0x80056000: its six persistent registers,
// which keep their values across a reset of the board (they live in the
// simulator's persistent state), each with set, clear and toggle aliases.
// The clock itself, the alarm and the watchdog are not modelled.

#include "sim/rtc.h"
#include "sim/state.h"

namespace sim {

namespace {

constexpr uint32_t rtc_size = 0x2000;

constexpr uint32_t HW_RTC_PERSISTENT0 = 0x60;
constexpr uint32_t persistent_stride = 0x10;
constexpr uint32_t persistent_count = 6;

static_assert(sizeof(persistent_state::rtc_persistent) / sizeof(uint32_t) == persistent_count);

class rtc_model final : public mmio_model {
public:
	rtc_model() : mmio_model("rtc", rtc_base, rtc_size) {}

	uint32_t read(uint32_t offset, int width) override
	{
		if (width != 4 || !is_persistent(offset) || offset % persistent_stride)
			unmodelled("read", offset, width);
		return reg(offset);
	}

	void write(uint32_t offset, uint32_t value, int width) override
	{
		if (width != 4 || !is_persistent(offset))
			unmodelled("write", offset, width);
		uint32_t &r = reg(offset);
		r = alias_write(r, offset % persistent_stride, value);
	}

private:
	static bool is_persistent(uint32_t offset)
	{
		return offset >= HW_RTC_PERSISTENT0 &&
		       offset < HW_RTC_PERSISTENT0 + persistent_count * persistent_stride;
	}

	static uint32_t &reg(uint32_t offset)
	{
		return persistent().rtc_persistent[(offset - HW_RTC_PERSISTENT0) / persistent_stride];
	}
};

} // namespace

model_ptr make_rtc_model()
{
	return model_ptr(new rtc_model());
}

} // namespace sim
