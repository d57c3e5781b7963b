// The simulated i.MX28 pin controller at 0x80018000: function select,
// drive (strength and voltage), pull, output value, input value and output
// enable registers, each writable through set, clear and toggle aliases at
// +4, +8 and +0xc (the input value is read-only). The input value reads
// each line's level: what the chip drives on an output, on an input the
// level a wired peer or the host gives it. Only 32-bit accesses of the
// registers themselves are modelled; the aliases are write-only.

#include <array>

#include "sim/bus.h"
#include "sim/pinctrl.h"

namespace sim {

namespace {

constexpr uint32_t HW_PINCTRL_MUXSEL0 = 0x100;
constexpr uint32_t HW_PINCTRL_DRIVE0 = 0x300;
constexpr uint32_t HW_PINCTRL_PULL0 = 0x600;
constexpr uint32_t HW_PINCTRL_DOUT0 = 0x700;
constexpr uint32_t HW_PINCTRL_DIN0 = 0x900;
constexpr uint32_t HW_PINCTRL_DOE0 = 0xb00;
// Distance between registers of a block; the four words in each step are the register and its
// three aliases.
constexpr uint32_t stride = 0x10;

constexpr unsigned gpio_banks = pinctrl_gpios / 32;
constexpr unsigned pad_banks = pinctrl_pads / 32;

// A pad with another function select never drives its GPIO line, whatever its output enable bit
// says.
constexpr unsigned func_gpio = 3;
// Bit 3 of each pad's drive nibble does not exist.
constexpr uint32_t drive_bits = 0x77777777;

enum class reg_kind { muxsel, drive, pull, dout, din, doe };

// A run of count registers, stride apart, beginning at offset first. The writable mask applies to
// the value written, through an alias as well as directly.
struct reg_block {
	reg_kind kind;
	const char *name;
	uint32_t first;
	unsigned count;
	uint32_t writable;
};

constexpr reg_block blocks[] = {
	{reg_kind::muxsel, "MUXSEL", HW_PINCTRL_MUXSEL0, pinctrl_pads / 16, ~0u},
	{reg_kind::drive, "DRIVE", HW_PINCTRL_DRIVE0, pinctrl_gpios / 8, drive_bits},
	{reg_kind::pull, "PULL", HW_PINCTRL_PULL0, pad_banks, ~0u},
	{reg_kind::dout, "DOUT", HW_PINCTRL_DOUT0, gpio_banks, ~0u},
	{reg_kind::din, "DIN", HW_PINCTRL_DIN0, gpio_banks, 0},
	{reg_kind::doe, "DOE", HW_PINCTRL_DOE0, gpio_banks, ~0u},
};

struct reg_ref {
	const reg_block *block;
	unsigned index;
};

bool find(uint32_t reg, reg_ref &ref)
{
	for (const reg_block &b : blocks)
		if (reg >= b.first && reg < b.first + b.count * stride) {
			ref = {&b, (reg - b.first) / stride};
			return true;
		}
	return false;
}

} // namespace

// The register contents and the wiring of the lines. Writes change the stored words and then tell
// the peers; reads of DIN are worked out from the lines at that moment, so no input value is
// stored.
class pinctrl_regs final : public mmio_model {
public:
	explicit pinctrl_regs(uint32_t base) : mmio_model("pinctrl", base, pinctrl_size)
	{
		// Out of reset every pad is a GPIO input.
		muxsel_.fill(~0u);
	}

	uint32_t read(uint32_t offset, int width) override
	{
		reg_ref r;
		// The stride test turns away the aliases, which cannot be read. As r is unset when find()
		// fails, the code below relies on unmodelled() not returning here.
		if (width != 4 || offset % stride || !find(offset, r))
			unmodelled("read", offset, width);
		if (r.block->kind == reg_kind::din)
			return din(r.index);
		return storage(r);
	}

	void write(uint32_t offset, uint32_t value, int width) override
	{
		reg_ref r;
		// Clearing the low four bits gives the register an alias belongs to: 0x718 becomes 0x710,
		// and the remaining 8 selects clear.
		if (width != 4 || offset % 4 || !find(offset & ~(stride - 1), r) ||
		    r.block->kind == reg_kind::din)
			unmodelled("write", offset, width);
		if (value & ~r.block->writable)
			fault("pinctrl: write of 0x%08x to 0x%08x (%s%u) sets bits the pads do not have",
			      value, base() + offset, r.block->name, r.index);

		uint32_t &reg = storage(r);
		reg = alias_write(reg, offset % stride, value);
		// Comes after the store, because the peers' view is computed from the registers.
		tell_peers();
	}

	// Two bits per pad, 16 pads to a word: pad 97 is in word 6, bits 2 and 3.
	unsigned function(unsigned pad) const { return (muxsel_[pad / 16] >> (pad % 16 * 2)) & 3; }
	// Four bits per pad, 8 pads to a word: pad 97 is in word 12, bits 4 to 7.
	unsigned drive_nibble(unsigned pad) const { return (drive_[pad / 8] >> (pad % 8 * 4)) & 0xf; }
	bool pull(unsigned pad) const { return pull_[pad / 32] >> (pad % 32) & 1; }
	bool dout(unsigned gpio) const { return dout_[gpio / 32] >> (gpio % 32) & 1; }
	bool doe(unsigned gpio) const { return doe_[gpio / 32] >> (gpio % 32) & 1; }

	pin_drive chip_drive(unsigned gpio) const
	{
		bool driving = function(gpio) == func_gpio && doe(gpio);
		// The value is forced to false while the line is not driven. Changes of DOUT on an input
		// therefore compare equal in tell_peers() and are not reported.
		return {driving, driving && dout(gpio)};
	}

	bool level(unsigned gpio)
	{
		pin_drive d = chip_drive(gpio);
		// A peer has the last word even while the chip drives the line, and the level set by the
		// host is not consulted.
		if (peers_[gpio])
			return peers_[gpio]->level(gpio, d);
		return d.driving ? d.value : levels_[gpio];
	}

	void set_level(unsigned gpio, bool level) { levels_[gpio] = level; }

	void connect(unsigned gpio, pin_peer *peer)
	{
		peers_[gpio] = peer;
		// Recorded before the peer is told, so that the next register write reports only a real
		// change from this state.
		told_[gpio] = chip_drive(gpio);
		if (peer)
			peer->chip_drive_changed(gpio, told_[gpio]);
	}

private:
	// DIN has no word here: read() answers it separately and write() refuses it, so the default
	// case only ever stands for DOE.
	uint32_t &storage(const reg_ref &r)
	{
		switch (r.block->kind) {
		case reg_kind::muxsel:
			return muxsel_[r.index];
		case reg_kind::drive:
			return drive_[r.index];
		case reg_kind::pull:
			return pull_[r.index];
		case reg_kind::dout:
			return dout_[r.index];
		case reg_kind::doe:
		default:
			return doe_[r.index];
		}
	}

	uint32_t din(unsigned bank)
	{
		uint32_t value = 0;
		for (unsigned i = 0; i < 32; i++)
			if (level(bank * 32 + i))
				value |= 1u << i;
		return value;
	}

	// Runs after every register write and compares each wired line with what its peer last heard.
	// One write can change several lines; their peers are told one by one, in ascending order of
	// line, when all the registers already hold their new values.
	void tell_peers()
	{
		for (unsigned gpio = 0; gpio < pinctrl_gpios; gpio++) {
			if (!peers_[gpio])
				continue;
			pin_drive d = chip_drive(gpio);
			if (d == told_[gpio])
				continue;
			// Updated before the call, so that the record is already current if the peer's
			// reaction leads back here.
			told_[gpio] = d;
			peers_[gpio]->chip_drive_changed(gpio, d);
		}
	}

	std::array<uint32_t, pinctrl_pads / 16> muxsel_{};
	std::array<uint32_t, pinctrl_gpios / 8> drive_{};
	std::array<uint32_t, pad_banks> pull_{};
	std::array<uint32_t, gpio_banks> dout_{};
	std::array<uint32_t, gpio_banks> doe_{};
	std::array<bool, pinctrl_gpios> levels_{};
	std::array<pin_peer *, pinctrl_gpios> peers_{};
	std::array<pin_drive, pinctrl_gpios> told_{};
};

pinctrl::pinctrl(uint32_t base) : model_handle(base) {}

pinctrl::~pinctrl() = default;

// Guards the array accesses of the register block, which do no range check of their own. The limit
// depends on the register: function and pull exist for 224 pads, the rest for 160 lines.
pinctrl_regs &pinctrl::checked(unsigned pad, unsigned limit) const
{
	if (pad >= limit)
		fault("pinctrl: pad %u is beyond the %u the host may look at", pad, limit);
	return *regs_;
}

unsigned pinctrl::function(unsigned pad) const
{
	return checked(pad, pinctrl_pads).function(pad);
}

unsigned pinctrl::drive_strength(unsigned pad) const
{
	// The low two bits of the nibble are the strength; bit 2 is the voltage, which voltage_3v3()
	// reads.
	return checked(pad, pinctrl_gpios).drive_nibble(pad) & 3;
}

bool pinctrl::voltage_3v3(unsigned pad) const
{
	return checked(pad, pinctrl_gpios).drive_nibble(pad) & 4;
}

bool pinctrl::pull(unsigned pad) const
{
	return checked(pad, pinctrl_pads).pull(pad);
}

bool pinctrl::output_value(unsigned gpio) const
{
	return checked(gpio, pinctrl_gpios).dout(gpio);
}

bool pinctrl::output_enabled(unsigned gpio) const
{
	return checked(gpio, pinctrl_gpios).doe(gpio);
}

pin_drive pinctrl::chip_drive(unsigned gpio) const
{
	return checked(gpio, pinctrl_gpios).chip_drive(gpio);
}

bool pinctrl::level(unsigned gpio)
{
	return checked(gpio, pinctrl_gpios).level(gpio);
}

void pinctrl::set_level(unsigned gpio, bool level)
{
	checked(gpio, pinctrl_gpios).set_level(gpio, level);
}

void pinctrl::connect(unsigned gpio, pin_peer *peer)
{
	checked(gpio, pinctrl_gpios).connect(gpio, peer);
}

std::unique_ptr<pinctrl> make_pinctrl_model(uint32_t base)
{
	// Uses new because the constructor is private: this function is a friend, std::make_unique is
	// not.
	return std::unique_ptr<pinctrl>(new pinctrl(base));
}

} // namespace sim
