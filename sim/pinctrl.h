// The simulated i.MX28 pin controller (sim/pinctrl.cpp): what tests and the
// models of parts wired to the pads (the I2C bus with its EEPROM) see of it.
// The loader reaches it only through the I/O accessors.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/bus.h"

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

// A pin controller at base (the board's at pinctrl_base), on the bus for
// as long as it lives, and the host's view of it. Each call faults when the
// pad is out of range.
class pinctrl;
std::unique_ptr<pinctrl> make_pinctrl_model(uint32_t base = pinctrl_base);

// The register block on the bus (sim/pinctrl.cpp).
class pinctrl_regs;

class pinctrl : public model_handle<pinctrl_regs> {
public:
	~pinctrl();

	unsigned function(unsigned pad) const;
	unsigned drive_strength(unsigned pad) const;
	bool voltage_3v3(unsigned pad) const;
	bool pull(unsigned pad) const;
	bool output_value(unsigned gpio) const;
	bool output_enabled(unsigned gpio) const;
	pin_drive chip_drive(unsigned gpio) const;
	// The level the chip reads on the line.
	bool level(unsigned gpio);
	// The level of a line that neither the chip nor a peer drives (low until
	// set).
	void set_level(unsigned gpio, bool level);
	// Wires a peer to the line (nullptr: none); it is told the chip's drive
	// at once.
	void connect(unsigned gpio, pin_peer *peer);

private:
	friend std::unique_ptr<pinctrl> make_pinctrl_model(uint32_t base);
	explicit pinctrl(uint32_t base);
	pinctrl_regs &checked(unsigned pad, unsigned limit) const;
};

} // namespace sim
