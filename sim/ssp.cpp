// The simulated i.MX28 SSP port in SD/MMC mode at 0x80010000: control,
// command, transfer size, block size, timing and response registers, the
// data FIFO and the status bits, with the soft reset and clock gate of its
// control register (set and clear aliases there only). A command runs when
// run is set: the card answers at once, a data phase moves through the
// FIFO word by word, and the bus time of command, response and data at the
// programmed card clock and width moves the simulated clock on.

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sim/reset_block.h"
#include "sim/sdcard.h"
#include "sim/ssp.h"
#include "sim/time.h"

namespace sim {

namespace {

// Answers a driver's register accesses as the port would, running a command to its end inside the
// control-register write that raises run. That write sends the command to the card, stores
// response words and error bits, and charges the bus time to the simulated clock. Without a data
// phase run drops before the write returns; with one it stays set until the driver has moved the
// last FIFO word. Command, argument, sizes, timing and mode must therefore be programmed first,
// with the block out of reset and its clock ungated.
constexpr uint32_t HW_SSP_CTRL0 = 0x000;
constexpr uint32_t HW_SSP_CMD0 = 0x010;
constexpr uint32_t HW_SSP_CMD1 = 0x020;
constexpr uint32_t HW_SSP_XFER_SIZE = 0x030;
constexpr uint32_t HW_SSP_BLOCK_SIZE = 0x040;
constexpr uint32_t HW_SSP_TIMING = 0x070;
constexpr uint32_t HW_SSP_CTRL1 = 0x080;
constexpr uint32_t HW_SSP_DATA = 0x090;
constexpr uint32_t HW_SSP_SDRESP0 = 0x0a0;
constexpr uint32_t HW_SSP_SDRESP3 = 0x0d0;
constexpr uint32_t HW_SSP_STATUS = 0x100;

constexpr uint32_t CTRL0_RUN = 1u << 29;
constexpr uint32_t CTRL0_IGNORE_CRC = 1u << 26;
constexpr uint32_t CTRL0_READ = 1u << 25;
constexpr uint32_t CTRL0_DATA_XFER = 1u << 24;
constexpr unsigned CTRL0_BUS_WIDTH_SHIFT = 22;
constexpr uint32_t CTRL0_LONG_RESP = 1u << 19;
constexpr uint32_t CTRL0_GET_RESP = 1u << 17;
constexpr uint32_t CTRL0_ENABLE = 1u << 16;
constexpr uint32_t CMD0_APPEND_8CYC = 1u << 20;

constexpr uint32_t STATUS_FIFO_EMPTY = 1u << 5;
constexpr uint32_t STATUS_DATA_TIMEOUT = 1u << 12;
constexpr uint32_t STATUS_DATA_CRC_ERR = 1u << 13;
constexpr uint32_t STATUS_RESP_TIMEOUT = 1u << 14;
constexpr uint32_t STATUS_RESP_ERR = 1u << 15;
constexpr uint32_t STATUS_RESP_CRC_ERR = 1u << 16;

constexpr uint32_t CTRL1_MODE_SD_MMC = 3;
constexpr uint32_t CTRL1_WORD_8BIT = 7;

// Card clocks of the bus, as the SD and MMC standards count them: a command
// and a short response are 48 bits, a long one 136; between command and
// response the card takes Ncr (at least 2), before read data Nac; a block
// carries a start bit, its data on each line, 16 CRC bits per line and an
// end bit; a written block is followed by its CRC status and the card's
// programming busy.
constexpr uint64_t command_bits = 48;
constexpr uint64_t short_response_bits = 48;
constexpr uint64_t long_response_bits = 136;
constexpr uint64_t ncr_clocks = 2;
constexpr uint64_t no_response_clocks = 64;
constexpr uint64_t nac_clocks = 2;
constexpr uint64_t block_overhead_clocks = 1 + 16 + 1;
constexpr uint64_t write_status_clocks = 2 + 8 + 8;

// Rounds up, so a nonzero count costs at least 1 ns: 48 clocks at 400000 Hz give 120000 ns. A
// clock of 0 Hz costs no time instead of dividing by zero.
uint64_t clocks_to_ns(uint64_t clocks, uint64_t hz)
{
	return hz ? (clocks * 1000000000ull + hz - 1) / hz : 0;
}

class ssp_model final : public mmio_model {
public:
	ssp_model(uint32_t base, sdcard *card, std::function<uint64_t()> rate)
		: mmio_model("ssp", base, ssp_size), card_(card), rate_(std::move(rate))
	{
		// The port starts in reset with its clock gated, so a driver has to clear both bits before
		// its first command, or start() faults.
		ctrl_.value = reset_ctrl::sftrst | reset_ctrl::clkgate;
	}

	// Looked at only by start() and status(), and untouched by a soft reset, so it holds across
	// the driver's recovery attempts until it is set again.
	ssp_hang hang = ssp_hang::none;

	uint32_t read(uint32_t offset, int width) override
	{
		if (width != 4)
			unmodelled("read", offset, width);
		switch (offset) {
		case HW_SSP_CTRL0:
			return ctrl_.read();
		case HW_SSP_CMD0:
			return cmd0_;
		case HW_SSP_CMD1:
			return cmd1_;
		case HW_SSP_XFER_SIZE:
			return xfer_size_;
		case HW_SSP_BLOCK_SIZE:
			return block_size_;
		case HW_SSP_TIMING:
			return timing_;
		case HW_SSP_CTRL1:
			return ctrl1_;
		case HW_SSP_DATA:
			return read_fifo();
		case HW_SSP_STATUS:
			return status();
		default:
			// The four response registers lie 0x10 apart: offset 0xc0 gives resp_[2].
			if (offset >= HW_SSP_SDRESP0 && offset <= HW_SSP_SDRESP3 && offset % 0x10 == 0)
				return resp_[(offset - HW_SSP_SDRESP0) / 0x10];
			unmodelled("read", offset, width);
		}
	}

	void write(uint32_t offset, uint32_t value, int width) override
	{
		if (width != 4)
			unmodelled("write", offset, width);
		// Control writes are taken before the running check below, because clearing run or
		// resetting the block must work in the middle of a command.
		if (offset <= HW_SSP_CTRL0 + 0xc) {
			if (offset == 0xc)
				unmodelled("write", offset, width);
			write_ctrl0(offset, value);
			return;
		}
		if (running() && offset != HW_SSP_DATA)
			fault("ssp: write of 0x%08x to 0x%08x while a command runs", value, base() + offset);
		switch (offset) {
		case HW_SSP_CMD0:
			cmd0_ = value;
			break;
		case HW_SSP_CMD1:
			cmd1_ = value;
			break;
		case HW_SSP_XFER_SIZE:
			xfer_size_ = value;
			break;
		case HW_SSP_BLOCK_SIZE:
			block_size_ = value;
			break;
		case HW_SSP_TIMING:
			timing_ = value;
			break;
		case HW_SSP_CTRL1:
			ctrl1_ = value;
			break;
		case HW_SSP_DATA:
			write_fifo(value);
			break;
		default:
			unmodelled("write", offset, width);
		}
	}

private:
	bool running() const { return ctrl_.value & CTRL0_RUN; }

	void reset_registers()
	{
		cmd0_ = cmd1_ = xfer_size_ = block_size_ = timing_ = ctrl1_ = 0;
		resp_ = {};
		errors_ = 0;
		end_transfer();
	}

	// Leaves run and errors_ alone, so a caller that finishes a command calls done() as well.
	void end_transfer()
	{
		fifo_.clear();
		fifo_pos_ = 0;
		writing_ = false;
		transfer_ = false;
	}

	// Acts on changes of run, not its level: writing other bits while run is set does not restart
	// the command. A rising soft reset is handled first; it clears transfer_, so a reset during a
	// data phase is not reported to the card as a protocol error.
	void write_ctrl0(uint32_t alias, uint32_t value)
	{
		bool was_running = running();
		bool was_reset = ctrl_.value & reset_ctrl::sftrst;
		ctrl_.write(alias, value);
		if (!was_reset && (ctrl_.value & reset_ctrl::sftrst))
			reset_registers();
		if (!was_running && running())
			start();
		else if (was_running && !running() && transfer_) {
			// The driver gave up on the data phase.
			if (card_)
				card_->protocol_error("data phase stopped by clearing run before its end");
			end_transfer();
		}
	}

	// Error bits stay from one command until the next start or a reset, while FIFO-empty is worked
	// out on each read. A write in progress also shows the FIFO as empty. The data hang works by
	// holding that bit set.
	uint32_t status()
	{
		uint32_t s = errors_;
		if (!transfer_ || writing_ || fifo_pos_ >= fifo_.size() || hang == ssp_hang::data)
			s |= STATUS_FIFO_EMPTY;
		return s;
	}

	// With timing_ 0x0201 the divider is 2 and the rate field 1, so a 96 MHz controller clock
	// gives 96 / 2 / (1 + 1) = 24 MHz. The rate is asked for at each command, so a changed
	// controller clock counts from the next one.
	uint64_t card_clock()
	{
		unsigned divide = (timing_ >> 8) & 0xff;
		unsigned rate = timing_ & 0xff;
		if (divide < 2 || divide % 2)
			fault("ssp: command started with clock divide %u: an even value from 2 to 254 is needed",
			      divide);
		return rate_() / divide / (rate + 1);
	}

	// data_clocks is the part of clocks spent on data, not an addition to it; it only feeds the
	// separate data_ns figure.
	void account(uint64_t clocks, uint64_t data_clocks, uint64_t hz)
	{
		uint64_t ns = clocks_to_ns(clocks, hz);
		if (card_) {
			card_->stats().bus_ns += ns;
			card_->stats().data_ns += clocks_to_ns(data_clocks, hz);
		}
		time_advance_to(now_ns() + ns);
	}

	void done()
	{
		ctrl_.value &= ~CTRL0_RUN;
	}

	void start()
	{
		uint32_t c = ctrl_.value;
		if (c & (reset_ctrl::sftrst | reset_ctrl::clkgate))
			fault("ssp: command started with the block in reset or its clock gated");
		// The low byte must be 0x73: mode 3 in bits 0 to 3, word length 7 in bits 4 to 7.
		if ((ctrl1_ & 0xf) != CTRL1_MODE_SD_MMC || ((ctrl1_ >> 4) & 0xf) != CTRL1_WORD_8BIT)
			fault("ssp: command started in mode 0x%x: SD/MMC mode with 8-bit words is needed",
			      ctrl1_ & 0xff);
		if (!(c & CTRL0_ENABLE))
			fault("ssp: command started without the enable bit");
		errors_ = 0;
		end_transfer();
		// Returning here leaves run set with no error bit, and the card never sees the command.
		if (hang == ssp_hang::command)
			return;

		uint64_t hz = card_clock();
		unsigned index = cmd0_ & 0xff;
		bool want = c & CTRL0_GET_RESP;
		bool want_long = c & CTRL0_LONG_RESP;
		sd_response r;
		if (card_)
			r = card_->command(index, cmd1_, hz);

		// A short response with the 8 extra cycles costs 48 + 8 + 2 + 48 = 106 clocks; a missing
		// one that was asked for costs 48 + 8 + 64 = 120. An answer the driver did not ask for
		// still takes bus time.
		uint64_t clocks = command_bits + ((cmd0_ & CMD0_APPEND_8CYC) ? 8 : 0);
		if (want && r.kind == sd_response::none)
			clocks += no_response_clocks;
		else if (r.kind != sd_response::none)
			clocks += ncr_clocks + (r.kind == sd_response::r136 ? long_response_bits
									    : short_response_bits);

		if (want) {
			if (r.kind == sd_response::none) {
				errors_ |= STATUS_RESP_TIMEOUT;
			} else if (want_long != (r.kind == sd_response::r136)) {
				errors_ |= STATUS_RESP_ERR;
				card_->protocol_error("CMD" + std::to_string(index) + " answered with a " +
						      (want_long ? "short" : "long") +
						      " response the port did not wait for");
			} else {
				// A response without a CRC, such as the SD card's OCR answer, needs the ignore
				// bit. The error does not stop the command: the words are stored and a data phase
				// still follows.
				if (!r.has_crc && !(c & CTRL0_IGNORE_CRC))
					errors_ |= STATUS_RESP_CRC_ERR;
				// A long response is stored in reverse, so SDRESP0 gets words[3] and SDRESP3
				// words[0].
				if (r.kind == sd_response::r136)
					for (unsigned i = 0; i < 4; i++)
						resp_[i] = r.words[3 - i];
				else
					resp_[0] = r.words[0];
			}
		}

		if (!(c & CTRL0_DATA_XFER)) {
			if (card_ && r.kind != sd_response::none)
				card_->data_skipped();
			account(clocks, 0, hz);
			done();
			return;
		}
		// Without the expected response no data phase starts: run drops, and the driver finds the
		// reason in the status bits.
		if (errors_ & (STATUS_RESP_TIMEOUT | STATUS_RESP_ERR)) {
			account(clocks, 0, hz);
			done();
			return;
		}
		start_data(c, clocks, hz);
	}

	void start_data(uint32_t c, uint64_t clocks, uint64_t hz)
	{
		unsigned width_field = (c >> CTRL0_BUS_WIDTH_SHIFT) & 3;
		if (width_field == 3)
			fault("ssp: data phase with bus width field 3");
		unsigned width = width_field == 0 ? 1 : width_field == 1 ? 4 : 8;
		// For 8 blocks of 512 bytes the register holds 0x79: shift 9, and count minus one, 7. The
		// transfer size must then be 4096. The product is taken in 64 bits because the largest
		// fields exceed 32.
		unsigned shift = block_size_ & 0xf;
		uint64_t blocks = ((block_size_ >> 4) & 0xffffff) + 1;
		uint64_t blocksize = uint64_t{1} << shift;
		bool reading = c & CTRL0_READ;
		if (xfer_size_ != blocks * blocksize) {
			card_->protocol_error("transfer size " + std::to_string(xfer_size_) + " is not " +
					      std::to_string(blocks) + " blocks of " + std::to_string(blocksize));
			errors_ |= reading ? STATUS_DATA_TIMEOUT : STATUS_DATA_CRC_ERR;
			account(clocks, 0, hz);
			done();
			return;
		}
		// A refusal by the card shows as a data timeout on a read and a CRC error on a write, and
		// costs only the command's time.
		if (!card_->data_begin(reading, static_cast<unsigned>(blocksize), xfer_size_, width)) {
			errors_ |= reading ? STATUS_DATA_TIMEOUT : STATUS_DATA_CRC_ERR;
			account(clocks, 0, hz);
			done();
			return;
		}
		// A 512-byte block read over 4 lines takes 1024 + 18 + 2 = 1044 clocks; written, 1024 + 18
		// + 18 = 1060.
		uint64_t per_block = blocksize * 8 / width + block_overhead_clocks +
				     (reading ? nac_clocks : write_status_clocks);
		uint64_t data_clocks = per_block * blocks;
		// The whole data phase is charged here, before the driver touches the FIFO, so its word
		// accesses add no bus time.
		account(clocks + data_clocks, data_clocks, hz);
		transfer_ = true;
		writing_ = !reading;
		fifo_.assign(xfer_size_, 0);
		fifo_pos_ = 0;
		if (reading)
			card_->data_read(fifo_.data(), fifo_.size());
		if (fifo_.empty()) {
			end_transfer();
			done();
		}
	}

	uint32_t read_fifo()
	{
		if (!transfer_ || writing_ || fifo_pos_ + 4 > fifo_.size())
			fault("ssp: read of the data FIFO while it is empty");
		uint32_t word;
		std::memcpy(&word, fifo_.data() + fifo_pos_, 4);
		fifo_pos_ += 4;
		// The last word ends the command. It was copied out above because end_transfer() empties
		// the FIFO.
		if (fifo_pos_ >= fifo_.size()) {
			end_transfer();
			done();
		}
		return word;
	}

	void write_fifo(uint32_t value)
	{
		if (!transfer_ || !writing_ || fifo_pos_ + 4 > fifo_.size())
			fault("ssp: write of the data FIFO without a write in progress");
		std::memcpy(fifo_.data() + fifo_pos_, &value, 4);
		fifo_pos_ += 4;
		// The card gets the data in one piece with the last word, before end_transfer() clears the
		// buffer; a write stopped early hands it nothing.
		if (fifo_pos_ >= fifo_.size()) {
			card_->data_write(fifo_.data(), fifo_.size());
			end_transfer();
			done();
		}
	}

	sdcard *card_;
	std::function<uint64_t()> rate_;
	reset_ctrl ctrl_;
	uint32_t cmd0_ = 0, cmd1_ = 0, xfer_size_ = 0, block_size_ = 0, timing_ = 0, ctrl1_ = 0;
	std::array<uint32_t, 4> resp_{};
	uint32_t errors_ = 0;
	// Holds the whole transfer, not the depth of a hardware FIFO; fifo_pos_ is the byte offset of
	// the next word.
	std::vector<uint8_t> fifo_;
	size_t fifo_pos_ = 0;
	bool transfer_ = false;
	bool writing_ = false;
};

} // namespace

void ssp_set_hang(mmio_model *ssp, ssp_hang hang)
{
	static_cast<ssp_model *>(ssp)->hang = hang;
}

// The model keeps card as a plain pointer and does not delete it, so the card must outlive the
// model.
model_ptr make_ssp_model(uint32_t base, sdcard *card, std::function<uint64_t()> rate)
{
	return model_ptr(new ssp_model(base, card, std::move(rate)));
}

} // namespace sim
