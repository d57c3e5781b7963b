// The board's identification EEPROM (sim/eeprom.cpp), a 24C02 at bus
// address 0x50: 256 bytes, random and sequential reads, page writes of up
// to 8 bytes that wrap inside their page, and a write cycle during which the
// chip does not acknowledge its address.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/i2c_bus.h"

namespace sim {

struct options;
class eeprom_24c02;

// A 24C02 with these contents; with a file, every page written is written
// back to it. It answers on a bus it is attached to (i2c_bus::attach).
std::unique_ptr<eeprom_24c02> make_eeprom(const std::array<uint8_t, 256> &contents,
					  std::string file = "");

class eeprom_24c02 final : public i2c_slave {
public:
	static constexpr unsigned size = 256;
	static constexpr unsigned page_size = 8;
	static constexpr uint8_t bus_address = 0x50;
	static constexpr uint64_t write_cycle_ns = 5000000;

	using contents_t = std::array<uint8_t, size>;

	const contents_t &contents() const { return mem_; }
	// In its write cycle: the chip answers nothing.
	bool busy() const;
	// Pages stored so far.
	unsigned page_writes() const { return page_writes_; }

	// Defined in the class for the tests' type information (see
	// i2c_bus).
	bool address(uint8_t addr7, bool read) override { return on_address(addr7, read); }
	bool write(uint8_t byte) override { return on_write(byte); }
	uint8_t read() override { return on_read(); }
	void restart() override { on_restart(); }
	void stop() override { on_stop(); }

private:
	friend std::unique_ptr<eeprom_24c02> make_eeprom(const contents_t &contents, std::string file);
	eeprom_24c02(const contents_t &contents, std::string file);

	bool on_address(uint8_t addr7, bool read);
	bool on_write(uint8_t byte);
	uint8_t on_read();
	void on_restart();
	void on_stop();

	contents_t mem_;
	std::string file_;
	uint8_t pointer_ = 0;        // the chip's address counter
	bool want_word_address_ = false;
	std::array<uint8_t, page_size> page_{};
	uint8_t page_base_ = 0;
	uint8_t page_dirty_ = 0;     // bytes of the page written, one bit each
	uint64_t busy_until_ = 0;
	unsigned page_writes_ = 0;
};

// The contents the options give: the file's 256 bytes (a fault for any
// other length), or board id N in byte 0 and 0xff in the others.
eeprom_24c02::contents_t eeprom_contents(const options &opts);

} // namespace sim
