// The i.MX28 clock tree: the slots of the clock table and the set-up of the
// clock controller.
#pragma once

#include "clk.h"

namespace vexmoor {

enum class imx28_clk : unsigned {
	ref_xtal, pll0, pll1, pll2, ref_cpu, ref_emi, ref_io0, ref_io1,
	ref_pix, ref_hsadc, ref_gpmi, saif0_sel, saif1_sel, gpmi_sel, ssp0_sel, ssp1_sel,
	ssp2_sel, ssp3_sel, emi_sel, etm_sel, lcdif_sel, cpu, ptp_sel, cpu_pll,
	cpu_xtal, hbus, xbus, ssp0_gate, ssp1_gate, ssp2_gate, ssp3_gate, gpmi_div,
	emi_pll, emi_xtal, lcdif_div, etm_div, ptp, saif0_div, saif1_div, clk32k_div,
	rtc, lradc, spdif_div, clk32k, pwm, uart, ssp0, ssp1,
	ssp2, ssp3, gpmi, spdif, emi, saif0, saif1, lcdif,
	etm, fec, can0, can1, usb0, usb1, usb0_phy, usb1_phy,
	enet_out, lcdif_comp, clk_max
};

constexpr unsigned IMX28_CLK_MAX = static_cast<unsigned>(imx28_clk::clk_max);

// The clock of each slot; slots of clocks this system does not use stay null.
extern clk *clks[IMX28_CLK_MAX];

inline clk *imx28_clk_slot(imx28_clk idx)
{
	return clks[static_cast<unsigned>(idx)];
}

// Builds the tree over the clock controller's registers, sets the rates and
// parents the loader needs and adds the device clock lookups.
[[nodiscard]] int mx28_clocks_init(void *regs);

[[nodiscard]] int imx28_ccm_init();

} // namespace vexmoor
