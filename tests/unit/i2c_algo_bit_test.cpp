// The bit-banged algorithm through the "i2c-gpio" driver over the simulated
// bus: what the bus sees for reads, writes, missing devices (retries with
// stop and start), refused bytes, ten-bit addresses, clock stretching and
// its time-out, the hooks around a transfer, a bus whose SCL cannot be
// read, and the bit timing in simulated time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "errno.h"
#include "i2c/algo-bit.h"
#include "heap_squeeze.h"
#include "i2c_fixture.h"
#include "sim/i2c_bus.h"
#include "sim/time.h"

namespace {

using vexmoor::i2c_msg;
using vexmoor::u8;

// A part that answers one 7-bit address, acknowledges the first nak_at
// bytes written to it, and sends bytes from a list.
struct part : sim::i2c_slave {
	uint8_t addr7;
	size_t nak_at = SIZE_MAX;
	std::vector<uint8_t> to_send;
	std::vector<uint8_t> written;
	std::function<void()> on_write;
	size_t sent = 0;

	explicit part(uint8_t a) : addr7(a) {}
	bool address(uint8_t a, bool) override { return a == addr7; }
	bool write(uint8_t b) override
	{
		written.push_back(b);
		if (on_write)
			on_write();
		return written.size() <= nak_at;
	}
	uint8_t read() override { return sent < to_send.size() ? to_send[sent++] : 0xee; }
	void restart() override {}
	void stop() override {}
};

// A part with a ten-bit address: 11110 and its two high bits first, then
// the low byte; a read selects it again after a repeated start.
struct ten_bit_part : sim::i2c_slave {
	uint16_t addr10;
	bool nak_low = false;
	bool nak_repeat = false;
	bool selected = false;
	bool want_low = false;
	uint8_t next = 0x40;

	explicit ten_bit_part(uint16_t a) : addr10(a) {}
	bool address(uint8_t a, bool read) override
	{
		if (a != (0x78 | (addr10 >> 8)))
			return false;
		if (!read) {
			want_low = true;
			selected = false;
			return true;
		}
		return selected && !nak_repeat;
	}
	bool write(uint8_t b) override
	{
		if (want_low) {
			want_low = false;
			selected = b == (addr10 & 0xff) && !nak_low;
			return selected;
		}
		return selected;
	}
	uint8_t read() override { return next++; }
	void restart() override {}
	void stop() override { selected = false; }
};

class i2c_algo_bit : public test::sim_i2c {
protected:
	int transfer(std::vector<i2c_msg> msgs, vexmoor::i2c_adapter *adap = nullptr)
	{
		bus_->clear_record();
		return vexmoor::i2c_transfer(adap ? adap : adapter_, msgs.data(), static_cast<int>(msgs.size()));
	}

	// A GPIO bus of its own on the board's lines, made once.
	vexmoor::i2c_adapter *extra_bus(int id, vexmoor::i2c_gpio_platform_data pdata)
	{
		if (vexmoor::i2c_adapter *a = vexmoor::i2c_get_adapter(id))
			return a;
		test::add_gpio_bus(id, test::keep(pdata));
		return vexmoor::i2c_get_adapter(id);
	}
};

TEST_F(i2c_algo_bit, messages_make_the_conditions_and_bytes_on_the_bus)
{
	part p(0x21);
	p.to_send = {0x9a, 0x5b, 0x7c};
	bus_->attach(&p);
	u8 w[3] = {0x01, 0x80, 0xff};
	u8 r[3] = {};
	const struct {
		std::vector<i2c_msg> msgs;
		const char *bus;
		std::vector<u8> read;
	} cases[] = {
		{{{w, 0x21, 0, 1}, {r, 0x21, vexmoor::I2C_M_RD, 3}}, "S 42+ 01+ Sr 43+ <9a+ <5b+ <7c- P", {0x9a, 0x5b, 0x7c}},
		{{{w, 0x21, 0, 3}}, "S 42+ 01+ 80+ ff+ P", {}},
		// A read of one byte leaves it without acknowledge.
		{{{r, 0x21, vexmoor::I2C_M_RD, 1}}, "S 43+ <9a- P", {0x9a}},
		// A read of none sends only the address.
		{{{r, 0x21, vexmoor::I2C_M_RD, 0}}, "S 43+ P", {}},
		{{{w, 0x21, 0, 0}}, "S 42+ P", {}},
		{{{w, 0x21, 0, 1}, {w + 1, 0x21, 0, 1}, {r, 0x21, vexmoor::I2C_M_RD, 2}},
		 "S 42+ 01+ Sr 42+ 80+ Sr 43+ <9a+ <5b- P", {0x9a, 0x5b}},
	};
	for (const auto &c : cases) {
		p.sent = 0;
		vexmoor::memset(r, 0, sizeof(r));
		EXPECT_EQ(transfer(c.msgs), static_cast<int>(c.msgs.size())) << c.bus;
		EXPECT_EQ(bus_->transcript(), c.bus);
		EXPECT_EQ(std::vector<u8>(r, r + c.read.size()), c.read) << c.bus;
	}
	EXPECT_TRUE(bus_->scl() && bus_->sda()) << "the lines are not released after the stop";
}

TEST_F(i2c_algo_bit, a_missing_device_is_tried_four_times_and_gives_enxio)
{
	u8 buf[2] = {1, 2};
	EXPECT_EQ(transfer({{buf, 0x50, vexmoor::I2C_M_RD, 1}}), -ENXIO);
	EXPECT_EQ(bus_->transcript(), "S a1- P S a1- P S a1- P S a1- P");
	EXPECT_EQ(test::captured(), "") << "a missing 7-bit device is reported by the result only";

	// Ignoring the acknowledge: one try, and every byte goes out.
	EXPECT_EQ(transfer({{buf, 0x50, vexmoor::I2C_M_IGNORE_NAK, 2}}), 1);
	EXPECT_EQ(bus_->transcript(), "S a0- 01- 02- P");

	// The second message's device is missing: the first one's work stands
	// but the result is the error.
	part p(0x21);
	bus_->attach(&p);
	EXPECT_EQ(transfer({{buf, 0x21, 0, 1}, {buf, 0x22, 0, 1}}), -ENXIO);
	EXPECT_EQ(bus_->transcript(), "S 42+ 01+ Sr 44- P S 44- P S 44- P S 44- P");
}

TEST_F(i2c_algo_bit, a_refused_byte_ends_the_write_unless_refusals_are_ignored)
{
	part p(0x21);
	p.nak_at = 1;
	bus_->attach(&p);
	u8 w[3] = {0x11, 0x22, 0x33};
	EXPECT_EQ(transfer({{w, 0x21, 0, 3}}), -EIO);
	EXPECT_EQ(bus_->transcript(), "S 42+ 11+ 22- P");
	EXPECT_EQ(test::captured(), "i2c0: sendbytes: NAK bailout.\n");

	p.written.clear();
	EXPECT_EQ(transfer({{w, 0x21, vexmoor::I2C_M_IGNORE_NAK, 3}}), 1);
	EXPECT_EQ(bus_->transcript(), "S 42+ 11+ 22- 33- P");
}

TEST_F(i2c_algo_bit, ten_bit_addresses)
{
	ten_bit_part p(0x2a5);
	bus_->attach(&p);
	u8 r[2] = {};
	u8 w[1] = {0x99};
	const vexmoor::u16 ten = vexmoor::I2C_M_TEN;

	EXPECT_EQ(transfer({{r, 0x2a5, static_cast<vexmoor::u16>(ten | vexmoor::I2C_M_RD), 2}}), 1);
	EXPECT_EQ(bus_->transcript(), "S f4+ a5+ Sr f5+ <40+ <41- P");
	EXPECT_EQ(r[0], 0x40);
	EXPECT_EQ(r[1], 0x41);
	EXPECT_EQ(transfer({{w, 0x2a5, ten, 1}}), 1);
	EXPECT_EQ(bus_->transcript(), "S f4+ a5+ 99+ P");
	EXPECT_EQ(test::captured(), "");

	const struct {
		vexmoor::u16 addr;
		bool nak_low, nak_repeat;
		int ret;
		const char *message;
		const char *bus;
	} failures[] = {
		{0x1a5, false, false, -ENXIO, "i2c0: died at extended address code\n",
		 "S f2- P S f2- P S f2- P S f2- P"},
		{0x2a5, true, false, -ENXIO, "i2c0: died at 2nd address code\n", "S f4+ a5- P"},
		{0x2a5, false, true, -EIO, "i2c0: died at repeated address code\n",
		 "S f4+ a5+ Sr f5- P S f5- P S f5- P S f5- P"},
	};
	for (const auto &f : failures) {
		p.nak_low = f.nak_low;
		p.nak_repeat = f.nak_repeat;
		test::capture_start();
		EXPECT_EQ(transfer({{r, f.addr, static_cast<vexmoor::u16>(ten | vexmoor::I2C_M_RD), 1}}), f.ret)
			<< f.message;
		EXPECT_EQ(test::captured(), f.message);
		EXPECT_EQ(bus_->transcript(), f.bus);
	}
}

TEST_F(i2c_algo_bit, a_slave_may_stretch_the_clock_but_not_beyond_the_time_out)
{
	part p(0x21);
	bus_->attach(&p);
	uint64_t held_until = 0;
	p.on_write = [&] {
		held_until = sim::now_ns() + 20 * 1000000ull;
		bus_->hold_scl_low_until(held_until);
	};
	u8 w[2] = {0x11, 0x22};
	EXPECT_EQ(transfer({{w, 0x21, 0, 2}}), 1) << "20 ms is within the 100 ms the bus waits";
	EXPECT_EQ(bus_->transcript(), "S 42+ 11+ 22+ P");
	bool waited = false;
	for (const sim::scl_edge &e : bus_->scl_edges())
		if (e.rising && e.ns >= held_until)
			waited = true;
	EXPECT_TRUE(waited) << "the master did not wait for SCL to rise";

	// Held for ever after the first data byte: its acknowledge clock
	// times out. The stop cannot show while SCL is held, but the master
	// lets go of both lines.
	p.on_write = [&] { bus_->hold_scl_low_until(UINT64_MAX); };
	uint64_t start = sim::now_ns();
	EXPECT_EQ(transfer({{w, 0x21, 0, 2}}), -ETIMEDOUT);
	EXPECT_GE(sim::now_ns() - start, 100 * 1000000ull) << "gave up before the time-out";
	EXPECT_EQ(test::captured(), "i2c0: sendbytes: error -110\n");
	EXPECT_EQ(bus_->transcript(), "S 42+ 11+");
	EXPECT_FALSE(pinctrl_->chip_drive(96).driving);
	EXPECT_FALSE(pinctrl_->chip_drive(97).driving);
}

TEST_F(i2c_algo_bit, a_read_cut_short_by_a_held_clock_fails)
{
	u8 r[2] = {};
	struct stretch_on_read : sim::i2c_slave {
		sim::i2c_bus *bus;
		bool address(uint8_t a, bool read) override { return a == 0x23 && read; }
		bool write(uint8_t) override { return false; }
		uint8_t read() override
		{
			// Called as the previous byte's acknowledge ends: the first
			// byte goes out, then the clock is held.
			if (reads++ == 1)
				bus->hold_scl_low_until(UINT64_MAX);
			return 0x5a;
		}
		void restart() override {}
		void stop() override {}
		int reads = 0;
	} s;
	s.bus = bus_.get();
	bus_->attach(&s);
	EXPECT_EQ(transfer({{r, 0x23, vexmoor::I2C_M_RD, 2}}), -EIO)
		<< "a byte cut short by the clock is a failed read: " << bus_->transcript();
	EXPECT_EQ(r[0], 0x5a);
	EXPECT_EQ(test::captured(), "") << "a time-out inside a byte is not the ack/nak time-out";
}

int pre_result;
int pre_calls, post_calls;
std::string post_seen;
sim::i2c_bus *hook_bus;
int pre_xfer(vexmoor::i2c_adapter *)
{
	pre_calls++;
	return pre_result;
}
void post_xfer(vexmoor::i2c_adapter *)
{
	post_calls++;
	post_seen = hook_bus->transcript();
}

TEST_F(i2c_algo_bit, hooks_around_the_transfer)
{
	part p(0x21);
	bus_->attach(&p);
	auto *bit = static_cast<vexmoor::i2c_algo_bit_data *>(adapter_->algo_data);
	bit->pre_xfer = pre_xfer;
	bit->post_xfer = post_xfer;
	hook_bus = bus_.get();
	u8 w[1] = {0x11};

	pre_result = -EIO;
	pre_calls = post_calls = 0;
	EXPECT_EQ(transfer({{w, 0x21, 0, 1}}), -EIO);
	EXPECT_EQ(bus_->transcript(), "") << "a refused transfer sent something";
	EXPECT_EQ(pre_calls, 1);
	EXPECT_EQ(post_calls, 0);

	pre_result = 0;
	EXPECT_EQ(transfer({{w, 0x21, 0, 1}}), 1);
	EXPECT_EQ(post_calls, 1);
	EXPECT_EQ(post_seen, "S 42+ 11+ P") << "post_xfer ran before the stop";
	bit->pre_xfer = nullptr;
	bit->post_xfer = nullptr;
}

TEST_F(i2c_algo_bit, a_bus_whose_scl_cannot_be_read_uses_50_us_and_drives_it)
{
	int id = 201;
	while (vexmoor::i2c_get_adapter(id))
		id++;
	test::capture_start();
	vexmoor::i2c_adapter *a = extra_bus(id, {.sda_pin = 97, .scl_pin = 96, .udelay = 0, .timeout_ms = 0,
						.scl_is_output_only = 1});
	ASSERT_NE(a, nullptr);
	std::string n = std::to_string(id);
	EXPECT_EQ(test::captured(), "i2c" + n + ": Not I2C compliant: can't read SCL\n" + "i2c" + n +
					    ": Bus may be unreliable\n" + "i2c-gpio i2c-gpio" + n +
					    ": using pins 97 (SDA) and 96 (SCL, no clock stretching)\n");
	auto *bit = static_cast<vexmoor::i2c_algo_bit_data *>(a->algo_data);
	EXPECT_EQ(bit->udelay, 50);
	EXPECT_EQ(bit->getscl, nullptr);
	EXPECT_EQ(a->retries, 3);

	// SCL is driven as an output.
	EXPECT_TRUE(pinctrl_->output_enabled(96));
	auto &chip = add_eeprom(counting());
	u8 r[2];
	u8 word = 0x20;
	EXPECT_EQ(transfer({{&word, 0x50, 0, 1}, {r, 0x50, vexmoor::I2C_M_RD, 2}}, a), 2);
	EXPECT_EQ(r[0], chip.contents()[0x20]);
	EXPECT_EQ(r[1], chip.contents()[0x21]);
	for (size_t i = 1; i < bus_->scl_edges().size(); i++)
		EXPECT_GE(bus_->scl_edges()[i].ns - bus_->scl_edges()[i - 1].ns, 50000u) << i;

	// SCL driven high against a part holding it low is a short, which
	// the bus reports.
	EXPECT_EXIT(
		{
			bus_->hold_scl_low_until(UINT64_MAX);
			(void)transfer({{r, 0x50, vexmoor::I2C_M_RD, 1}}, a);
		},
		::testing::ExitedWithCode(3), "drives SCL \\(GPIO 96\\) high while a part holds it low");
}

// A bus that cannot be made keeps nothing: its probe fails with its error,
// no adapter appears, the device stays unbound, and the heap holds what it
// held before. The record of a failed probe used to stay allocated.
TEST_F(i2c_algo_bit, a_failed_bus_probe_keeps_nothing)
{
	int free_id = 301;
	while (vexmoor::i2c_get_adapter(free_id))
		free_id++;
	// A bus number taken by an adapter of another kind (adapters stay for
	// the whole run).
	static vexmoor::i2c_adapter other{};
	static int taken = -1;
	if (taken < 0) {
		taken = free_id + 1;
		while (vexmoor::i2c_get_adapter(taken))
			taken++;
		other.nr = taken;
		ASSERT_EQ(vexmoor::i2c_add_numbered_adapter(&other), 0);
	}
	static vexmoor::i2c_gpio_platform_data lines = {.sda_pin = 97, .scl_pin = 96, .udelay = 5, .timeout_ms = 0};
	struct {
		const char *what;
		int id;
		vexmoor::i2c_gpio_platform_data *pdata;
		vexmoor::i2c_adapter *adapter;
	} cases[] = {
		{"no platform data", free_id, nullptr, nullptr},
		{"a bus number in use", taken, &lines, &other},
	};
	for (const auto &c : cases) {
		const size_t before = test::heap_in_use();
		vexmoor::device_d dev{};
		ASSERT_EQ(vexmoor::dev_set_name(&dev, "i2c-gpio"), 0);
		dev.id = c.id;
		dev.platform_data = c.pdata;
		test::capture_start();
		ASSERT_EQ(vexmoor::platform_device_register(&dev), 0) << c.what;
		EXPECT_EQ(dev.driver, nullptr) << c.what << ": " << test::captured();
		EXPECT_EQ(dev.priv, nullptr) << c.what;
		EXPECT_EQ(test::captured().find("using pins"), std::string::npos) << c.what;
		EXPECT_EQ(vexmoor::i2c_get_adapter(c.id), c.adapter) << c.what << ": only the adapter there before";
		ASSERT_EQ(vexmoor::unregister_device(&dev), 0) << c.what;
		EXPECT_EQ(test::heap_in_use(), before) << c.what << ": the failed probe kept memory";
	}
}

TEST_F(i2c_algo_bit, bit_timing_in_simulated_time)
{
	vexmoor::i2c_adapter *slow = extra_bus(200, {.sda_pin = 97, .scl_pin = 96, .udelay = 200, .timeout_ms = 0});
	ASSERT_NE(slow, nullptr);
	EXPECT_EQ(static_cast<vexmoor::i2c_algo_bit_data *>(slow->algo_data)->timeout_ms, 100);
	auto &chip = add_eeprom(counting());
	for (auto [adap, d] : {std::pair{adapter_, 5u}, std::pair{slow, 200u}}) {
		u8 word = 0x10, r = 0;
		ASSERT_EQ(transfer({{&word, 0x50, 0, 1}, {&r, 0x50, vexmoor::I2C_M_RD, 1}}, adap), 2);
		EXPECT_EQ(r, chip.contents()[0x10]);
		const std::vector<sim::scl_edge> &edges = bus_->scl_edges();
		// Address and word, a repeated start, address and data, the
		// stop: 9 + 9 + 1 + 9 + 9 + 1 clocks.
		size_t rising = 0;
		for (const sim::scl_edge &e : edges)
			rising += e.rising;
		EXPECT_EQ(rising, 38u) << d;
		// Each half of a clock lasts at least the unit: high for d after
		// SCL is seen high, low for d/2 and (d+1)/2 around the data change.
		ASSERT_FALSE(edges.empty());
		for (size_t i = 1; i < edges.size(); i++)
			EXPECT_GE(edges[i].ns - edges[i - 1].ns, d * 1000u)
				<< "d = " << d << ", edge " << i << (edges[i].rising ? " (low phase)" : " (high phase)");
	}
}

} // namespace
