// The simulated VKR-20410: every register model of its SoC, the card behind
// the SSP port and the I2C bus with the identification EEPROM, made afresh
// each time the board starts and owned by the board.

#include "sim/board.h"

#include "sim/bus.h"
#include "sim/clkctrl.h"
#include "sim/digctl.h"
#include "sim/duart.h"
#include "sim/eeprom.h"
#include "sim/i2c_bus.h"
#include "sim/ocotp.h"
#include "sim/ocram.h"
#include "sim/options.h"
#include "sim/pinctrl.h"
#include "sim/rtc.h"
#include "sim/sdcard.h"
#include "sim/ssp.h"
#include "sim/timrot.h"

namespace sim {

// Destroyed in the reverse order: the EEPROM leaves the bus before the bus,
// the bus its pads before the pin controller, the port before its card and
// its clock.
struct board::parts {
	model_ptr ocram;
	model_ptr digctl;
	model_ptr rtc;
	std::unique_ptr<pinctrl> pins;
	std::unique_ptr<i2c_bus> i2c;
	std::unique_ptr<eeprom_24c02> eeprom;
	std::unique_ptr<ocotp> fuses;
	model_ptr timrot;
	model_ptr duart;
	std::unique_ptr<clkctrl> clocks;
	std::unique_ptr<sdcard> card;
	model_ptr ssp;
};

board::board() : parts_(std::make_unique<parts>()) {}

board::~board() = default;

sdcard *board::card() const
{
	return parts_->card.get();
}

clkctrl &board::clocks() const
{
	return *parts_->clocks;
}

std::unique_ptr<board> make_board(const options &opts)
{
	std::unique_ptr<board> b(new board());
	board::parts &p = *b->parts_;
	p.ocram = make_ocram_model();
	p.digctl = make_digctl_model();
	p.rtc = make_rtc_model();
	p.pins = make_pinctrl_model();
	p.i2c = make_i2c_bus(*p.pins);
	if (!opts.no_eeprom) {
		p.eeprom = make_eeprom(eeprom_contents(opts), opts.eeprom ? opts.eeprom : "");
		p.i2c->attach(p.eeprom.get());
	}
	p.fuses = make_ocotp_model();
	p.timrot = make_timrot_model();
	p.duart = make_duart_model();
	p.clocks = make_clkctrl_model();
	p.card = make_board_sdcard(opts);
	clkctrl *clocks = p.clocks.get();
	p.ssp = make_ssp_model(ssp0_base, p.card.get(), [clocks] { return clocks->ssp0_rate(); });
	return b;
}

} // namespace sim
