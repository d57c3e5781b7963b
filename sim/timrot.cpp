// The timers and rotary decoder block at 0x80068000: timer 0, the loader's
// clock source, a 32-bit down counter at 32000 Hz reloading from its fixed
// count. Only what the clock source uses is modelled.

#include "sim/console.h"
#include "sim/time.h"
#include "sim/timrot.h"

namespace sim {

namespace {

constexpr uint32_t timrot_size = 0x2000;

constexpr uint32_t HW_TIMROT_ROTCTRL = 0x00;
constexpr uint32_t HW_TIMROT_TIMCTRL0 = 0x60;
constexpr uint32_t HW_TIMROT_RUNNING_COUNT0 = 0x70;
constexpr uint32_t HW_TIMROT_FIXED_COUNT0 = 0x80;

constexpr uint32_t ROTCTRL_SFTRST = 1u << 31;
constexpr uint32_t ROTCTRL_CLKGATE = 1u << 30;

constexpr uint32_t TIMCTRL_SELECT = 0xf;
constexpr uint32_t TIMCTRL_PRESCALE = 3 << 4;
constexpr uint32_t TIMCTRL_RELOAD = 1 << 6;
constexpr uint32_t TIMCTRL_UPDATE = 1 << 7;
constexpr uint32_t TIMCTRL_MODELLED = TIMCTRL_SELECT | TIMCTRL_PRESCALE | TIMCTRL_RELOAD | TIMCTRL_UPDATE;

constexpr uint32_t SELECT_NEVER_TICK = 0x0;
constexpr uint32_t SELECT_32K_XTAL = 0xb;

constexpr uint64_t ns_per_tick = 1000000000 / 32000;

class timrot_model final : public mmio_model {
public:
	timrot_model() : mmio_model("timrot", timrot_base, timrot_size) {}

	uint32_t read(uint32_t offset, int width) override
	{
		if (width != 4 || offset != HW_TIMROT_RUNNING_COUNT0)
			unmodelled("read", offset, width);
		time_poll();
		console_tick();
		return running_count();
	}

	void write(uint32_t offset, uint32_t value, int width) override
	{
		if (width != 4)
			unmodelled("write", offset, width);
		switch (offset) {
		case HW_TIMROT_ROTCTRL:
			if (value & ~(ROTCTRL_SFTRST | ROTCTRL_CLKGATE))
				unmodelled("write of rotary decoder bits", offset, width);
			latch();
			if (value & ROTCTRL_SFTRST) {
				timctrl_ = 0;
				fixed_ = 0;
				loaded_ = 0;
			}
			rotctrl_ = value;
			break;
		case HW_TIMROT_TIMCTRL0: {
			uint32_t select = value & TIMCTRL_SELECT;
			if (value & ~TIMCTRL_MODELLED)
				unmodelled("write of interrupt, polarity or match bits", offset, width);
			if (select != SELECT_NEVER_TICK && select != SELECT_32K_XTAL)
				unmodelled("write of a tick source other than the 32 kHz crystal", offset, width);
			if (value & TIMCTRL_PRESCALE)
				unmodelled("write of a prescaler", offset, width);
			latch();
			timctrl_ = value;
			break;
		}
		case HW_TIMROT_FIXED_COUNT0:
			latch();
			fixed_ = value;
			if (timctrl_ & TIMCTRL_UPDATE)
				loaded_ = value;
			break;
		default:
			unmodelled("write", offset, width);
		}
	}

private:
	bool ticking() const
	{
		return !(rotctrl_ & (ROTCTRL_SFTRST | ROTCTRL_CLKGATE)) &&
		       (timctrl_ & TIMCTRL_SELECT) == SELECT_32K_XTAL;
	}

	// The count goes down from loaded_ one step a tick; from 0 it reloads
	// the fixed count (a period of fixed + 1 ticks) or, without reload,
	// stays at 0.
	uint32_t running_count() const
	{
		if (!ticking())
			return loaded_;
		uint64_t ticks = (now_ns() - since_ns_) / ns_per_tick;
		if (ticks <= loaded_)
			return static_cast<uint32_t>(loaded_ - ticks);
		if (!(timctrl_ & TIMCTRL_RELOAD))
			return 0;
		uint64_t period = static_cast<uint64_t>(fixed_) + 1;
		return static_cast<uint32_t>(fixed_ - (ticks - loaded_ - 1) % period);
	}

	// Before a write changes how the count runs: the count so far becomes
	// the new start.
	void latch()
	{
		loaded_ = running_count();
		since_ns_ = now_ns();
	}

	uint32_t rotctrl_ = ROTCTRL_SFTRST | ROTCTRL_CLKGATE;
	uint32_t timctrl_ = 0;
	uint32_t fixed_ = 0;
	uint32_t loaded_ = 0;           // the running count at since_ns_
	uint64_t since_ns_ = 0;
};

} // namespace

model_ptr make_timrot_model()
{
	return model_ptr(new timrot_model());
}

} // namespace sim
