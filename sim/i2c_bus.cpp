// The simulated I2C bus on GPIO lines 96 (SCL) and 97 (SDA): each line is
// low when the chip or a part pulls it low, else high by its pull-up (or
// the chip's drive).
// Conditions and bits are read off the level changes as the pin controller
// reports the chip's drive and as the chip reads the lines.

#include "sim/i2c_bus.h"

#include <cstdio>

#include "sim/bus.h"
#include "sim/time.h"

namespace sim {

i2c_bus::i2c_bus(pinctrl &pins) : pins_(pins)
{
	pins_.connect(i2c_scl_gpio, this);
	pins_.connect(i2c_sda_gpio, this);
}

void i2c_bus::disconnect()
{
	pins_.connect(i2c_scl_gpio, nullptr);
	pins_.connect(i2c_sda_gpio, nullptr);
}

std::unique_ptr<i2c_bus> make_i2c_bus(pinctrl &pins)
{
	return std::unique_ptr<i2c_bus>(new i2c_bus(pins));
}

void i2c_bus::attach(i2c_slave *slave)
{
	slaves_.push_back(slave);
}

void i2c_bus::hold_scl_low_until(uint64_t ns)
{
	// A part holds the clock from inside its own callback: the bus
	// settles when the chip next looks.
	if (settling_) {
		scl_hold_until_ = ns;
		return;
	}
	settle();
	scl_hold_until_ = ns;
	settle();
}

void i2c_bus::record(bool on)
{
	recording_ = on;
}

void i2c_bus::clear_record()
{
	log_.clear();
	edges_.clear();
}

std::string i2c_bus::transcript() const
{
	std::string text;
	for (const std::string &s : log_) {
		if (!text.empty())
			text += ' ';
		text += s;
	}
	return text;
}

void i2c_bus::note(const std::string &what)
{
	if (recording_)
		log_.push_back(what);
}

// The i.MX28's pads are push-pull: a line the chip drives high while a
// part pulls it low is a short, which the bus reports rather than guess a
// level.
bool i2c_bus::scl_now() const
{
	bool part_low = now_ns() < scl_hold_until_;
	if (part_low && scl_drive_.driving && scl_drive_.value)
		fault("i2c: the chip drives SCL (GPIO %u) high while a part holds it low", i2c_scl_gpio);
	bool chip_low = scl_drive_.driving && !scl_drive_.value;
	return !(chip_low || part_low);
}

bool i2c_bus::sda_now() const
{
	if (part_sda_low_ && sda_drive_.driving && sda_drive_.value)
		fault("i2c: the chip drives SDA (GPIO %u) high while a part pulls it low", i2c_sda_gpio);
	bool chip_low = sda_drive_.driving && !sda_drive_.value;
	return !(chip_low || part_sda_low_);
}

void i2c_bus::drive_changed(unsigned gpio, pin_drive drive)
{
	// What time alone changed (the end of a clock stretch) happened
	// before this drive change.
	settle();
	if (gpio == i2c_scl_gpio)
		scl_drive_ = drive;
	else
		sda_drive_ = drive;
	settle();
}

bool i2c_bus::line_level(unsigned gpio, pin_drive drive)
{
	drive_changed(gpio, drive);
	return gpio == i2c_scl_gpio ? scl_level_ : sda_level_;
}

void i2c_bus::settle()
{
	settling_ = true;
	settle_lines();
	settling_ = false;
}

void i2c_bus::settle_lines()
{
	bool scl = scl_now();
	if (scl != scl_level_) {
		scl_level_ = scl;
		if (recording_)
			edges_.push_back({now_ns(), scl});
		scl_changed(scl);
	}
	bool sda = sda_now();
	if (sda != sda_level_) {
		sda_level_ = sda;
		// SDA changes while SCL is high are the conditions; parts
		// change it only while SCL is low.
		if (scl_level_) {
			if (sda)
				end();
			else
				begin(phase_ != phase::idle);
		}
	}
}

void i2c_bus::begin(bool repeated)
{
	note(repeated ? "Sr" : "S");
	if (current_)
		current_->restart();
	current_ = nullptr;
	phase_ = phase::from_master;
	bit_ = 0;
	byte_ = 0;
	first_ = true;
	part_sda_low_ = false;
}

void i2c_bus::end()
{
	note("P");
	if (current_)
		current_->stop();
	current_ = nullptr;
	phase_ = phase::idle;
	part_sda_low_ = false;
}

void i2c_bus::load_byte()
{
	// With nobody addressed the pull-up gives ones.
	byte_ = current_ ? current_->read() : 0xff;
	bit_ = 0;
	phase_ = phase::to_master;
	part_sda_low_ = !(byte_ & 0x80);
}

void i2c_bus::scl_changed(bool rising)
{
	char text[8];
	switch (phase_) {
	case phase::idle:
	case phase::ignore:
		return;

	case phase::from_master:
		if (rising) {
			if (bit_ < 8)
				byte_ = static_cast<uint8_t>(byte_ << 1 | (sda_level_ ? 1 : 0));
			if (bit_ < 9)
				bit_++;
			return;
		}
		if (bit_ == 8) {
			// The eighth bit is in: the part acknowledges in the
			// ninth clock.
			if (first_) {
				current_ = nullptr;
				for (i2c_slave *s : slaves_)
					if (s->address(byte_ >> 1, byte_ & 1)) {
						current_ = s;
						break;
					}
				acked_ = current_ != nullptr;
			} else {
				acked_ = current_ && current_->write(byte_);
			}
			std::snprintf(text, sizeof(text), "%02x%c", byte_, acked_ ? '+' : '-');
			note(text);
			part_sda_low_ = acked_;
		} else if (bit_ == 9) {
			// Bytes nobody acknowledged are still on the bus: they are
			// read off it all the same.
			part_sda_low_ = false;
			if (first_ && !acked_)
				current_ = nullptr;
			if (first_ && (byte_ & 1)) {
				load_byte();
			} else {
				bit_ = 0;
				byte_ = 0;
				first_ = false;
			}
		}
		return;

	case phase::to_master:
		if (rising) {
			if (bit_ == 8)
				master_ack_ = !sda_level_;
			if (bit_ < 9)
				bit_++;
			return;
		}
		if (bit_ >= 1 && bit_ <= 7) {
			part_sda_low_ = !((byte_ >> (7 - bit_)) & 1);
		} else if (bit_ == 8) {
			part_sda_low_ = false; // the master's acknowledge
		} else if (bit_ == 9) {
			std::snprintf(text, sizeof(text), "<%02x%c", byte_, master_ack_ ? '+' : '-');
			note(text);
			if (master_ack_) {
				load_byte();
			} else {
				phase_ = phase::ignore;
				part_sda_low_ = false;
			}
		}
		return;
	}
}

} // namespace sim
