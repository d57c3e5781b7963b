// The simulated VKR-20410: every register model of its SoC, created afresh
// each time the board starts.

#include "sim/eeprom.h"
#include "sim/models.h"

namespace sim {

void model_deleter::operator()(mmio_model *model) const
{
	delete model;
}

void board_create_models()
{
	// The models attach themselves to the bus and stay for the run.
	make_ocram_model().release();
	make_digctl_model().release();
	make_rtc_model().release();
	make_pinctrl_model().release();
	create_i2c_models(board_options());
	make_ocotp_model().release();
	make_timrot_model().release();
	make_duart_model().release();
	create_clkctrl_model();
	create_ssp_model();
}

} // namespace sim
