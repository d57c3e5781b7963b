// The simulated i.MX28 fuse controller at 0x8002c000: the control register
// (busy, error, bank open; set, clear and toggle aliases) and 40 fuse words
// at 0x20 + 0x10 n, readable in bytes or words only while the shadow banks
// are open and the controller is not busy. Opening the banks keeps the
// controller busy for a few reads of the control register. Programming
// fuses is not modelled.

#include <array>

#include "sim/bus.h"
#include "sim/ocotp.h"

namespace sim {

namespace {

constexpr uint32_t HW_OCOTP_CTRL = 0x0;
constexpr uint32_t CTRL_BUSY = 1u << 8;
constexpr uint32_t CTRL_ERROR = 1u << 9;
constexpr uint32_t CTRL_RD_BANK_OPEN = 1u << 12;

constexpr uint32_t HW_OCOTP_CUST0 = 0x20;
constexpr uint32_t word_stride = 0x10;

// Reads of the control register that find it busy after the banks open.
constexpr unsigned open_busy_reads = 2;

} // namespace

class ocotp_regs final : public mmio_model {
public:
	explicit ocotp_regs(uint32_t base) : mmio_model("ocotp", base, ocotp_size) {}

	uint32_t read(uint32_t offset, int width) override
	{
		if (offset == HW_OCOTP_CTRL && width == 4)
			return read_ctrl();

		unsigned word = (offset - HW_OCOTP_CUST0) / word_stride;
		uint32_t within = (offset - HW_OCOTP_CUST0) % word_stride;
		if (offset < HW_OCOTP_CUST0 || word >= ocotp_words || within >= 4 ||
		    (width != 1 && width != 4))
			unmodelled("read", offset, width);
		if (!(ctrl_ & CTRL_RD_BANK_OPEN))
			fault("ocotp: fuse word %u read at 0x%08x while the banks are closed", word,
			      base() + offset);
		if (busy())
			fault("ocotp: fuse word %u read at 0x%08x while the controller is busy", word,
			      base() + offset);
		word_reads_++;
		return width == 4 ? words_[word] : (words_[word] >> (8 * within)) & 0xff;
	}

	void write(uint32_t offset, uint32_t value, int width) override
	{
		if (width != 4 || (offset & ~0xcu) != HW_OCOTP_CTRL)
			unmodelled("write", offset, width);

		uint32_t alias = offset & 0xc;
		// The error bit can only be cleared; busy is the controller's own.
		uint32_t allowed = CTRL_RD_BANK_OPEN | (alias == REG_CLR ? CTRL_ERROR : 0);
		if (value & ~allowed)
			fault("ocotp: write of 0x%08x to 0x%08x sets bits the model does not have", value,
			      base() + offset);

		uint32_t old = ctrl_;
		ctrl_ = alias_write(ctrl_, alias, value, CTRL_RD_BANK_OPEN);
		if (!(old & CTRL_RD_BANK_OPEN) && (ctrl_ & CTRL_RD_BANK_OPEN)) {
			ctrl_ |= CTRL_BUSY;
			busy_left_ = open_busy_reads;
		}
	}

	std::array<uint32_t, ocotp_words> words_{};
	uint32_t ctrl_ = 0;
	unsigned busy_left_ = 0;
	bool stuck_busy_ = false;
	unsigned word_reads_ = 0;

private:
	bool busy() const { return (ctrl_ & CTRL_BUSY) || stuck_busy_; }

	uint32_t read_ctrl()
	{
		uint32_t value = ctrl_ | (stuck_busy_ ? CTRL_BUSY : 0);
		if (busy_left_ && --busy_left_ == 0)
			ctrl_ &= ~CTRL_BUSY;
		return value;
	}
};

ocotp::ocotp(uint32_t base) : model_handle(base) {}

ocotp::~ocotp() = default;

void ocotp::set_word(unsigned n, uint32_t value)
{
	if (n >= ocotp_words)
		fault("ocotp: there is no fuse word %u", n);
	regs_->words_[n] = value;
}

void ocotp::set_stuck_busy(bool stuck)
{
	regs_->stuck_busy_ = stuck;
}

void ocotp::raise_error()
{
	regs_->ctrl_ |= CTRL_ERROR;
}

bool ocotp::bank_open() const
{
	return regs_->ctrl_ & CTRL_RD_BANK_OPEN;
}

unsigned ocotp::word_reads() const
{
	return regs_->word_reads_;
}

std::unique_ptr<ocotp> make_ocotp_model(uint32_t base)
{
	return std::unique_ptr<ocotp>(new ocotp(base));
}

} // namespace sim
