// The simulated i.MX28 pin controller: what tests and the models of parts
// wired to the pads (the I2C bus with its EEPROM) see of it. The loader
// reaches it only through the I/O accessors.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t pinctrl_base = 0x80018000;
constexpr uint32_t pinctrl_size = 0x2000;
// Pads with a function select: banks 0 to 6. Pads with drive, output and
// input registers, the GPIO lines: banks 0 to 4.
constexpr unsigned pinctrl_pads = 224;
constexpr unsigned pinctrl_gpios = 160;

// What the chip does with a GPIO line: it drives the line when the pad is a
// GPIO and its output is enabled.
struct pin_drive {
	bool driving;
	bool value;
	bool operator==(const pin_drive &) const = default;
};

// A part of the board wired to a GPIO line. It is told whenever the chip's
// drive of the line changes, and asked for the line's level whenever the
// chip reads it (it decides, for an open-drain line, whether anyone pulls
// it low).
class pin_peer {
public:
	virtual ~pin_peer() = default;
	virtual void chip_drive_changed(unsigned gpio, pin_drive drive) = 0;
	virtual bool level(unsigned gpio, pin_drive drive) = 0;
};

// The host's view of the pin controller attached to the bus. Each faults
// when none is attached or the pad is out of range.
unsigned pinctrl_function(unsigned pad);
unsigned pinctrl_drive_strength(unsigned pad);
bool pinctrl_voltage_3v3(unsigned pad);
bool pinctrl_pull(unsigned pad);
bool pinctrl_output_value(unsigned gpio);
bool pinctrl_output_enabled(unsigned gpio);
pin_drive pinctrl_chip_drive(unsigned gpio);
// The level the chip reads on the line.
bool pinctrl_level(unsigned gpio);
// The level of a line that neither the chip nor a peer drives (low until
// set).
void pinctrl_set_level(unsigned gpio, bool level);
// Wires a peer to the line (nullptr: none); it is told the chip's drive
// at once.
void pinctrl_connect(unsigned gpio, pin_peer *peer);

} // namespace sim
