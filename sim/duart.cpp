// The debug UART at 0x80074000, a PL011-like port wired to the serial
// terminal: what is sent reaches the console output at once, what is typed
// waits in a one-character receive FIFO. Only the registers the serial
// driver uses are modelled.

#include <array>

#include "sim/console.h"
#include "sim/duart.h"

namespace sim {

namespace {

constexpr uint32_t duart_size = 0x2000;

constexpr uint32_t UARTDBGDR = 0x00;
constexpr uint32_t UARTDBGFR = 0x18;
constexpr uint32_t UARTDBGIBRD = 0x24;
constexpr uint32_t UARTDBGFBRD = 0x28;
constexpr uint32_t UARTDBGLCR_H = 0x2c;
constexpr uint32_t UARTDBGCR = 0x30;
constexpr uint32_t UARTDBGIMSC = 0x38;

constexpr uint32_t FR_RXFE = 1 << 4;
constexpr uint32_t FR_TXFF = 1 << 5;
constexpr uint32_t FR_TXFE = 1 << 7;

constexpr uint32_t CR_UARTEN = 1 << 0;
constexpr uint32_t CR_TXE = 1 << 8;
constexpr uint32_t CR_RXE = 1 << 9;
constexpr uint32_t CR_RESET = CR_TXE | CR_RXE;

constexpr uint32_t IBRD_MASK = 0xffff;
constexpr uint32_t FBRD_MASK = 0x3f;
constexpr uint32_t LCR_H_MASK = 0xff;
constexpr uint32_t IMSC_MASK = 0x7ff;

// What is written while the transmitter is off waits in the FIFO.
constexpr size_t tx_fifo_depth = 16;

class duart_model final : public mmio_model {
public:
	duart_model() : mmio_model("duart", duart_base, duart_size) {}

	uint32_t read(uint32_t offset, int width) override
	{
		if (width != 4)
			unmodelled("read", offset, width);
		switch (offset) {
		case UARTDBGDR: {
			if (rx_ < 0)
				unmodelled("read of the empty receive FIFO", offset, width);
			uint32_t c = static_cast<uint32_t>(rx_);
			rx_ = -1;
			return c;
		}
		case UARTDBGFR:
			return flags();
		case UARTDBGIBRD:
			return ibrd_;
		case UARTDBGFBRD:
			return fbrd_;
		case UARTDBGLCR_H:
			return lcr_h_;
		case UARTDBGCR:
			return cr_;
		case UARTDBGIMSC:
			return imsc_;
		default:
			unmodelled("read", offset, width);
		}
	}

	void write(uint32_t offset, uint32_t value, int width) override
	{
		if (width != 4)
			unmodelled("write", offset, width);
		switch (offset) {
		case UARTDBGDR:
			if (value & ~0xffu)
				unmodelled("write of bits above the character", offset, width);
			send(static_cast<uint8_t>(value));
			break;
		case UARTDBGIBRD:
			ibrd_ = checked(value, IBRD_MASK, offset);
			break;
		case UARTDBGFBRD:
			fbrd_ = checked(value, FBRD_MASK, offset);
			break;
		case UARTDBGLCR_H:
			lcr_h_ = checked(value, LCR_H_MASK, offset);
			break;
		case UARTDBGCR:
			if (value & ~(CR_UARTEN | CR_TXE | CR_RXE))
				unmodelled("write of loopback, IrDA or modem control bits", offset, width);
			cr_ = value;
			drain();
			break;
		case UARTDBGIMSC:
			imsc_ = checked(value, IMSC_MASK, offset);
			break;
		default:
			unmodelled("write", offset, width);
		}
	}

private:
	uint32_t checked(uint32_t value, uint32_t mask, uint32_t offset) const
	{
		if (value & ~mask)
			unmodelled("write of bits the register does not have", offset, 4);
		return value;
	}

	bool transmitting() const { return (cr_ & (CR_UARTEN | CR_TXE)) == (CR_UARTEN | CR_TXE); }
	bool receiving() const { return (cr_ & (CR_UARTEN | CR_RXE)) == (CR_UARTEN | CR_RXE); }

	uint32_t flags()
	{
		// A key is taken from the terminal only when the receiver is on
		// and the FIFO has room: the rest stays with the terminal.
		if (rx_ < 0 && receiving())
			rx_ = console_input_byte();
		uint32_t fr = 0;
		if (rx_ < 0)
			fr |= FR_RXFE;
		if (tx_len_ == tx_fifo_depth)
			fr |= FR_TXFF;
		if (tx_len_ == 0)
			fr |= FR_TXFE;
		return fr;
	}

	void send(uint8_t c)
	{
		if (tx_len_ == tx_fifo_depth)
			unmodelled("write of the data register with the transmit FIFO full", UARTDBGDR, 4);
		tx_[tx_len_++] = c;
		drain();
	}

	void drain()
	{
		if (!transmitting())
			return;
		for (size_t i = 0; i < tx_len_; i++)
			console_output_byte(tx_[i]);
		tx_len_ = 0;
	}

	uint32_t ibrd_ = 0;
	uint32_t fbrd_ = 0;
	uint32_t lcr_h_ = 0;
	uint32_t cr_ = CR_RESET;
	uint32_t imsc_ = 0;
	int rx_ = -1;                   // the received character, -1 when none
	std::array<uint8_t, tx_fifo_depth> tx_{};
	size_t tx_len_ = 0;
};

} // namespace

model_ptr make_duart_model()
{
	return model_ptr(new duart_model());
}

} // namespace sim
