// The simulated board's I2C bus (sim/i2c_bus.cpp): SCL on GPIO line 96 and
// SDA on line 97, open-drain with pull-ups, wired to the pin controller as a
// peer. It finds start, repeated start and stop conditions, clocks bytes
// between the chip and the parts on it (sim/eeprom.h), and may record what
// it saw for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/pinctrl.h"

namespace sim {

constexpr unsigned i2c_scl_gpio = 96;
constexpr unsigned i2c_sda_gpio = 97;

// A part on the bus, spoken to byte by byte.
class i2c_slave {
public:
	virtual ~i2c_slave() = default;
	// The first byte after a start: a 7-bit address and the direction.
	// True to acknowledge, and the part is addressed until the next stop
	// or repeated start.
	virtual bool address(uint8_t addr7, bool read) = 0;
	// A byte the master wrote to the addressed part: true to acknowledge.
	virtual bool write(uint8_t byte) = 0;
	// The next byte the addressed part sends to the master.
	virtual uint8_t read() = 0;
	// A repeated start or a stop ends the addressed part's transaction.
	virtual void restart() = 0;
	virtual void stop() = 0;
};

// One SCL edge as the line saw it, in simulated time.
struct scl_edge {
	uint64_t ns;
	bool rising;
};

// The bus, wired to lines 96 and 97 of pins, which must outlive it.
class i2c_bus;
std::unique_ptr<i2c_bus> make_i2c_bus(pinctrl &pins);

// Its virtual functions are defined in the class, so that tests, which
// have run-time type information unlike the simulator, can make the type's
// information themselves.
class i2c_bus final : private pin_peer {
public:
	~i2c_bus() override { disconnect(); }
	i2c_bus(const i2c_bus &) = delete;
	i2c_bus &operator=(const i2c_bus &) = delete;

	// Parts are asked for their address in the order attached.
	void attach(i2c_slave *slave);
	// A part stretches the clock: SCL stays low until ns.
	void hold_scl_low_until(uint64_t ns);

	// What the bus saw while recording, as text: "S" start, "Sr"
	// repeated start, "P" stop, "a0+" a byte the master sent with the
	// acknowledge ("+") or without ("-"), "<12+" a byte a part sent and
	// the master's acknowledge, all separated by blanks.
	void record(bool on);
	std::string transcript() const;
	const std::vector<scl_edge> &scl_edges() const { return edges_; }
	void clear_record();

	bool scl() const { return scl_level_; }
	bool sda() const { return sda_level_; }

private:
	friend std::unique_ptr<i2c_bus> make_i2c_bus(pinctrl &pins);
	explicit i2c_bus(pinctrl &pins);

	void chip_drive_changed(unsigned gpio, pin_drive drive) override { drive_changed(gpio, drive); }
	bool level(unsigned gpio, pin_drive drive) override { return line_level(gpio, drive); }
	void disconnect();
	void drive_changed(unsigned gpio, pin_drive drive);
	bool line_level(unsigned gpio, pin_drive drive);

	enum class phase { idle, from_master, to_master, ignore };

	bool scl_now() const;
	bool sda_now() const;
	void settle();
	void settle_lines();
	void scl_changed(bool rising);
	void begin(bool repeated);
	void end();
	void load_byte();
	void note(const std::string &what);

	pinctrl &pins_;
	std::vector<i2c_slave *> slaves_;
	pin_drive scl_drive_{};
	pin_drive sda_drive_{};
	bool scl_level_ = true;
	bool sda_level_ = true;
	bool part_sda_low_ = false;
	uint64_t scl_hold_until_ = 0;
	bool settling_ = false;

	phase phase_ = phase::idle;
	unsigned bit_ = 0;     // clocks of the current byte seen rising
	uint8_t byte_ = 0;
	bool first_ = false;   // the byte is the address
	bool acked_ = false;
	bool master_ack_ = false;
	i2c_slave *current_ = nullptr;

	bool recording_ = false;
	std::vector<std::string> log_;
	std::vector<scl_edge> edges_;
};

} // namespace sim
