// The debug UART's model: its flags, sending to the console output,
// receiving typed keys, and the divisor and control registers.
#include <gtest/gtest.h>

#include "sim/bus.h"
#include "sim/console.h"
#include "sim/duart.h"
#include "sim_fixture.h"

namespace {

constexpr uint32_t DUART = 0x80074000;
constexpr uint32_t DR = DUART + 0x00;
constexpr uint32_t FR = DUART + 0x18;
constexpr uint32_t IBRD = DUART + 0x24;
constexpr uint32_t FBRD = DUART + 0x28;
constexpr uint32_t LCR_H = DUART + 0x2c;
constexpr uint32_t CR = DUART + 0x30;
constexpr uint32_t IMSC = DUART + 0x38;

constexpr uint32_t RXFE = 1 << 4;
constexpr uint32_t TXFF = 1 << 5;
constexpr uint32_t TXFE = 1 << 7;

// The simulated time the tests let pass before they expect the next typed key.
constexpr uint64_t KEY_INTERVAL_NS = 100000000;

class SimUart : public test::sim_board {
protected:
	void SetUp() override
	{
		sim_board::SetUp();
		uart_ = sim::make_duart_model();
	}

	// What the serial driver's probe does: 115200 baud from 24 MHz, 8N1,
	// FIFOs on, interrupts masked, port on.
	void probe()
	{
		sim::bus_write(CR, 0, 4);
		sim::bus_write(IMSC, 0, 4);
		// The divisor is 24000000 / (16 * 115200) = 13.02: 13 goes to IBRD, and the fraction in
		// 64ths, 0.02 * 64, rounds to 1 for FBRD.
		sim::bus_write(FBRD, 1, 4);
		sim::bus_write(IBRD, 13, 4);
		sim::bus_write(LCR_H, 0x70, 4);
		// Bit 0 turns the port on, 0x100 the transmitter and 0x200 the receiver. The tests below
		// leave out one or the other to hold characters back.
		sim::bus_write(CR, 0x301, 4);
	}

	uint32_t flags() { return sim::bus_read(FR, 4); }

	void send(const std::string &text)
	{
		for (char c : text) {
			// A write to a full FIFO stops the run, so the flag is checked before each character.
			// The assertion returns from the function it stands in, which must therefore be void.
			ASSERT_FALSE(flags() & TXFF);
			// The cast keeps a character above 0x7f from being sign-extended into the upper bits
			// of the register value.
			sim::bus_write(DR, static_cast<uint8_t>(c), 4);
		}
	}

	sim::model_ptr uart_;
};

TEST_F(SimUart, RegistersHoldWhatTheDriverWrote)
{
	// Must come before probe(), which overwrites the reset value: both directions enabled, the
	// port itself off.
	EXPECT_EQ(sim::bus_read(CR, 4), 0x300u) << "control register out of reset";
	EXPECT_EQ(flags(), RXFE | TXFE);

	probe();
	struct {
		uint32_t reg;
		uint32_t value;
	} const cases[] = {
		{IBRD, 13}, {FBRD, 1}, {LCR_H, 0x70}, {CR, 0x301}, {IMSC, 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(sim::bus_read(c.reg, 4), c.value) << std::hex << c.reg;

	sim::bus_write(IBRD, 0x1a, 4);
	sim::bus_write(FBRD, 0x3f, 4);
	EXPECT_EQ(sim::bus_read(IBRD, 4), 0x1au);
	EXPECT_EQ(sim::bus_read(FBRD, 4), 0x3fu);
}

TEST_F(SimUart, SentCharactersReachTheConsoleOutput)
{
	end_input();
	probe();
	send("vexmoor\r\n");
	EXPECT_EQ(flags() & (TXFE | TXFF), TXFE) << "the transmitter does not drain";
	EXPECT_EQ(sent(), "vexmoor\r\n");
}

TEST_F(SimUart, CharactersWaitWhileTheTransmitterIsOff)
{
	end_input();
	// Port on with neither direction enabled: what is written to DR queues up in the FIFO.
	sim::bus_write(CR, 0x001, 4);
	send("ab");
	EXPECT_EQ(flags() & TXFE, 0u);
	EXPECT_EQ(sent(), "") << "sent with the transmitter off";
	// With the "ab" already waiting this makes 2 + 14 = 16 characters.
	send(std::string(14, 'c'));
	EXPECT_EQ(flags() & TXFF, TXFF) << "16 characters do not fill the FIFO";
	// EXPECT_EXIT runs its statement in a child process, so the 'd' never reaches this test's
	// model and is absent from the output checked below.
	EXPECT_EXIT(sim::bus_write(DR, 'd', 4), ::testing::ExitedWithCode(3), "transmit FIFO full");

	// Turning the transmitter on is enough to send the queue, in order, with no further write to
	// DR.
	sim::bus_write(CR, 0x301, 4);
	EXPECT_EQ(flags() & (TXFE | TXFF), TXFE);
	EXPECT_EQ(sent(), "ab" + std::string(14, 'c'));
}

TEST_F(SimUart, TypedKeysArriveWithTheEmptyFlagCleared)
{
	type("hi");
	probe();
	ASSERT_EQ(flags() & RXFE, 0u);
	EXPECT_EQ(flags() & RXFE, 0u) << "looking at the flags takes the key";
	EXPECT_EQ(sim::bus_read(DR, 4), uint32_t('h'));
	// The 'i' is typed already but not yet due: it arrives only once the key interval has passed.
	EXPECT_EQ(flags() & RXFE, RXFE) << "the key was not taken out of the FIFO";

	advance_ns(KEY_INTERVAL_NS);
	ASSERT_EQ(flags() & RXFE, 0u);
	EXPECT_EQ(sim::bus_read(DR, 4), uint32_t('i'));

	end_input();
	advance_ns(KEY_INTERVAL_NS);
	EXPECT_EQ(flags() & RXFE, RXFE);
	EXPECT_TRUE(sim::console_input_exhausted());
}

TEST_F(SimUart, KeysStayWithTheTerminalWhileTheReceiverIsOff)
{
	type("k");
	// First the port without its receiver, then the receiver without its port: a key is taken only
	// with both on.
	sim::bus_write(CR, 0x101, 4);
	EXPECT_EQ(flags() & RXFE, RXFE);
	sim::bus_write(CR, 0x200, 4);
	EXPECT_EQ(flags() & RXFE, RXFE) << "received with the port off";
	EXPECT_EQ(unread_input(), "k");
}

TEST_F(SimUart, WhatTheDriverMustNotDoStopsTheRun)
{
	probe();
	EXPECT_EXIT(sim::bus_read(DR, 4), ::testing::ExitedWithCode(3), "empty receive FIFO");
	EXPECT_EXIT(sim::bus_write(DUART + 0x34, 0, 4), ::testing::ExitedWithCode(3),
		    "duart: write .* at 0x80074034 .* not modelled");
	EXPECT_EXIT(sim::bus_write(CR, 0x381, 4), ::testing::ExitedWithCode(3), "loopback");
	// One more than 0x3f, the value RegistersHoldWhatTheDriverWrote writes and reads back.
	EXPECT_EXIT(sim::bus_write(FBRD, 0x40, 4), ::testing::ExitedWithCode(3), "0x80074028");
	EXPECT_EXIT(sim::bus_read(FR, 1), ::testing::ExitedWithCode(3), "of 1 bytes");
}

} // namespace
