// The simulated i.MX28 clock controller at 0x80040000: PLLs, dividers with
// busy bits, gates, fractional reference clocks, the bypass selector and the
// chip's reset register, each with set, clear and toggle aliases at +4, +8
// and +0xc. A write that changes a divider field sets its busy bit, which
// clears after a few reads. Only 32-bit accesses to these registers, and
// only the bits the loader's clock tree uses, are modelled.

#include "sim/bus.h"
#include "sim/clkctrl.h"
#include "sim/supervisor.h"

namespace sim {

namespace {

constexpr uint32_t bit(unsigned n)
{
	return 1u << n;
}

constexpr uint32_t field(unsigned shift, unsigned width)
{
	return ((1u << width) - 1) << shift;
}

// A divider field and the busy bit that is set while a change of it is in
// progress.
struct busy_field {
	uint32_t field;
	uint32_t busy;
};

struct reg_desc {
	uint32_t offset;
	const char *name;
	uint32_t reset;
	uint32_t writable;
	busy_field busy[2];
};

constexpr uint32_t RESET_CHIP = bit(1);
constexpr uint32_t RESET_OFFSET = 0x1e0;

// The writable bits of n reference clock bytes: fraction in bits 0-5, gate
// in bit 7.
constexpr uint32_t frac_bytes(unsigned n)
{
	uint32_t mask = 0;
	for (unsigned i = 0; i < n; i++)
		mask |= 0xbfu << (8 * i);
	return mask;
}

// Reset values as the boot ROM leaves them: PLL0 and PLL1 powered and
// running, PLL2 off; the CPU on its PLL path at 480 MHz x 18 / 19, hbus a
// third of it, xbus the crystal undivided; the peripheral clocks gated, with
// divider 1 and their selectors on the crystal (bypass).
constexpr reg_desc reg_descs[] = {
	{0x000, "PLL0CTRL0", bit(17) | bit(18), bit(17) | bit(18) | bit(31), {}},
	{0x020, "PLL1CTRL0", bit(17) | bit(18), bit(17) | bit(18) | bit(31), {}},
	{0x040, "PLL2CTRL0", bit(31), bit(23) | bit(31), {}},
	{0x050, "CPU", 0x00010001, field(0, 6) | field(16, 10),
	 {{field(0, 6), bit(28)}, {field(16, 10), bit(29)}}},
	{0x060, "HBUS", 0x00000003, field(0, 5), {{field(0, 5), bit(31)}}},
	{0x070, "XBUS", 0x00000001, field(0, 10), {{field(0, 10), bit(31)}}},
	{0x080, "XTAL", bit(29), bit(26) | bit(29) | bit(31), {}},
	{0x090, "SSP0", bit(31) | 1, field(0, 9) | bit(31), {{field(0, 9), bit(29)}}},
	{0x0a0, "SSP1", bit(31) | 1, field(0, 9) | bit(31), {{field(0, 9), bit(29)}}},
	{0x0b0, "SSP2", bit(31) | 1, field(0, 9) | bit(31), {{field(0, 9), bit(29)}}},
	{0x0c0, "SSP3", bit(31) | 1, field(0, 9) | bit(31), {{field(0, 9), bit(29)}}},
	{0x0d0, "GPMI", bit(31) | 1, field(0, 10) | bit(31), {{field(0, 10), bit(29)}}},
	{0x0f0, "EMI", bit(31) | 0x101, field(0, 6) | field(8, 4) | bit(31),
	 {{field(0, 6), bit(28)}, {field(8, 4), bit(29)}}},
	{0x120, "DIS_LCDIF", bit(31) | 1, field(0, 13) | bit(31), {{field(0, 13), bit(29)}}},
	{0x130, "ETM", bit(31) | 1, field(0, 7) | bit(31), {{field(0, 7), bit(29)}}},
	{0x140, "ENET", bit(30), bit(18) | bit(19) | bit(30), {}},
	// cpu 0x13 (on, 19), emi 0x95 (off, 21), io1 and io0 0x9b (off, 27).
	{0x1b0, "FRAC0", 0x9b9b9513, frac_bytes(4), {}},
	{0x1c0, "FRAC1", 0x00929292, frac_bytes(3), {}},
	{0x1d0, "CLKSEQ", field(2, 7) | bit(14), field(2, 7) | bit(14) | bit(18), {}},
	{RESET_OFFSET, "RESET", 0, RESET_CHIP | bit(5), {}},
};

const reg_desc *find(uint32_t offset)
{
	for (const reg_desc &r : reg_descs)
		if (r.offset == offset)
			return &r;
	return nullptr;
}

uint32_t busy_mask(const reg_desc &r)
{
	return r.busy[0].busy | r.busy[1].busy;
}

unsigned slot_of(uint32_t offset)
{
	return offset / 0x10;
}

} // namespace

class clkctrl_regs final : public mmio_model {
public:
	explicit clkctrl_regs(uint32_t base);
	uint32_t read(uint32_t offset, int width) override;
	void write(uint32_t offset, uint32_t value, int width) override;

	clkctrl_state state_;
	std::array<unsigned, clkctrl_slots> reads_{};
	std::vector<clkctrl_write> writes_;
	bool logging_ = false;
	unsigned busy_reads_ = 2;
	void (*reset_handler_)();
};

clkctrl_regs::clkctrl_regs(uint32_t base)
	: mmio_model("clkctrl", base, clkctrl_size), state_{}, reset_handler_(board_reset)
{
	for (const reg_desc &r : reg_descs)
		state_.value[slot_of(r.offset)] = r.reset;
}

uint32_t clkctrl_regs::read(uint32_t offset, int width)
{
	const reg_desc *r = width == 4 ? find(offset) : nullptr;
	if (!r)
		unmodelled("read", offset, width);

	unsigned s = slot_of(offset);
	uint32_t value = state_.value[s];

	reads_[s]++;
	// The read that finds the change still in progress may be the last.
	for (unsigned i = 0; i < 2; i++)
		if (state_.busy_left[s][i] && --state_.busy_left[s][i] == 0)
			state_.value[s] &= ~r->busy[i].busy;

	return value;
}

void clkctrl_regs::write(uint32_t offset, uint32_t value, int width)
{
	const reg_desc *r = width == 4 ? find(offset & ~0xfu) : nullptr;
	if (!r)
		unmodelled("write", offset, width);

	unsigned s = slot_of(r->offset);
	unsigned alias = offset & 0xc;
	uint32_t old = state_.value[s];
	// A read-modify-write of the register itself writes the busy bits back;
	// they are read-only and keep their state.
	uint32_t accepted = r->writable | (alias == 0 ? busy_mask(*r) : 0);

	if (value & ~accepted)
		fault("clkctrl: write of 0x%08x to 0x%08x (%s%s) sets bits the model does not have",
		      value, base() + offset, r->name,
		      alias == REG_SET ? "_SET" : alias == REG_CLR ? "_CLR" : alias == REG_TOG ? "_TOG" : "");

	uint32_t next = alias_write(old, alias, value, r->writable);

	for (unsigned i = 0; i < 2; i++)
		if (r->busy[i].field && ((old ^ next) & r->busy[i].field)) {
			next |= r->busy[i].busy;
			state_.busy_left[s][i] = busy_reads_;
		}

	if (logging_)
		writes_.push_back({offset, value});

	if (r->offset == RESET_OFFSET && (next & RESET_CHIP)) {
		state_.value[s] = next & ~RESET_CHIP;
		reset_handler_();
		return;
	}

	state_.value[s] = next;
}

clkctrl::clkctrl(uint32_t base) : model_handle(base) {}

clkctrl::~clkctrl() = default;

uint32_t clkctrl::raw(uint32_t offset) const
{
	if (!find(offset))
		regs_->unmodelled("host read", offset, 4);
	return regs_->state_.value[slot_of(offset)];
}

void clkctrl::set_raw(uint32_t offset, uint32_t value)
{
	if (!find(offset))
		regs_->unmodelled("host write", offset, 4);
	regs_->state_.value[slot_of(offset)] = value;
	regs_->state_.busy_left[slot_of(offset)] = {};
}

clkctrl_state clkctrl::snapshot() const
{
	return regs_->state_;
}

void clkctrl::restore(const clkctrl_state &s)
{
	regs_->state_ = s;
}

void clkctrl::set_busy_reads(unsigned n)
{
	regs_->busy_reads_ = n ? n : 1;
}

unsigned clkctrl::reads(uint32_t offset) const
{
	if (!find(offset))
		regs_->unmodelled("host count", offset, 4);
	return regs_->reads_[slot_of(offset)];
}

void clkctrl::start_log()
{
	regs_->writes_.clear();
	regs_->logging_ = true;
}

const std::vector<clkctrl_write> &clkctrl::writes() const
{
	return regs_->writes_;
}

void clkctrl::set_reset_handler(void (*fn)())
{
	regs_->reset_handler_ = fn;
}

uint64_t clkctrl::ssp0_rate() const
{
	constexpr uint32_t SSP0 = 0x090, FRAC0 = 0x1b0, CLKSEQ = 0x1d0;
	const auto &value = regs_->state_.value;
	uint32_t ssp0 = value[slot_of(SSP0)], frac0 = value[slot_of(FRAC0)],
		 clkseq = value[slot_of(CLKSEQ)];
	uint64_t parent;
	if (clkseq & (1u << 3)) {
		parent = 24000000;
	} else {
		unsigned frac = (frac0 >> 24) & 0x3f;
		if ((frac0 & (1u << 31)) || !frac)
			return 0;
		parent = 480000000ull * 18 / frac;
	}
	unsigned div = ssp0 & 0x1ff;
	if ((ssp0 & (1u << 31)) || !div)
		return 0;
	return parent / div;
}

std::unique_ptr<clkctrl> make_clkctrl_model(uint32_t base)
{
	return std::unique_ptr<clkctrl>(new clkctrl(base));
}

} // namespace sim
