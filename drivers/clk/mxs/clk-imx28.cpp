// The i.MX28 clock tree: every clock of the clock controller with its kind,
// parents and register field, the rates the loader needs, the device clock
// lookups, and the platform driver "imx28-clkctrl" that builds it.

#include "drivers/clk/mxs/clk-mxs.h"
#include "driver.h"
#include "errno.h"
#include "init.h"
#include "io.h"
#include "mach/clock-imx28.h"
#include "mach/imx28-regs.h"

namespace vexmoor {

// Clock controller registers (offsets from its base).
constexpr unsigned long CLKCTRL_PLL0CTRL0 = 0x000;
constexpr unsigned long CLKCTRL_PLL1CTRL0 = 0x020;
constexpr unsigned long CLKCTRL_PLL2CTRL0 = 0x040;
// Holds two dividers side by side: cpu_pll in bits 0 to 5 and cpu_xtal in bits 16 to 25, each with
// its own busy bit.
constexpr unsigned long CLKCTRL_CPU = 0x050;
constexpr unsigned long CLKCTRL_HBUS = 0x060;
constexpr unsigned long CLKCTRL_XBUS = 0x070;
constexpr unsigned long CLKCTRL_XTAL = 0x080;
// Each SSP register carries both a gate (bit 31) and the divider behind it (bits 0 to 8), so a
// write to one must preserve the other.
constexpr unsigned long CLKCTRL_SSP0 = 0x090;
constexpr unsigned long CLKCTRL_SSP1 = 0x0a0;
constexpr unsigned long CLKCTRL_SSP2 = 0x0b0;
constexpr unsigned long CLKCTRL_SSP3 = 0x0c0;
constexpr unsigned long CLKCTRL_GPMI = 0x0d0;
constexpr unsigned long CLKCTRL_EMI = 0x0f0;
constexpr unsigned long CLKCTRL_LCDIF = 0x120;
constexpr unsigned long CLKCTRL_ETM = 0x130;
// Shared by the fec gate, the ptp_sel multiplexer and the enet_out gate.
constexpr unsigned long CLKCTRL_ENET = 0x140;
// The two FRAC registers give each reference clock one byte, four in FRAC0 and three in FRAC1.
constexpr unsigned long CLKCTRL_FRAC0 = 0x1b0;
constexpr unsigned long CLKCTRL_FRAC1 = 0x1c0;
// Holds the select bit of every multiplexer in the tree except ptp_sel.
constexpr unsigned long CLKCTRL_CLKSEQ = 0x1d0;

// Indexed by imx28_clk. Entries are null until mx28_clocks_init runs; after that an entry may also
// be an error pointer.
constinit clk *clks[IMX28_CLK_MAX] = {};

namespace {

using enum imx28_clk;

// Parent lists of the multiplexers: index 0 is the field value 0.
constinit const char *sel_gpmi[] = {"ref_gpmi", "ref_xtal"};
constinit const char *sel_io0[] = {"ref_io0", "ref_xtal"};
constinit const char *sel_io1[] = {"ref_io1", "ref_xtal"};
constinit const char *sel_emi[] = {"emi_pll", "emi_xtal"};
constinit const char *sel_etm[] = {"ref_cpu", "ref_xtal"};
constinit const char *sel_lcdif[] = {"ref_pix", "ref_xtal"};
constinit const char *sel_cpu[] = {"cpu_pll", "cpu_xtal"};
// The crystal is index 0 here, the reverse of the other lists, so a cleared bit selects it.
constinit const char *sel_ptp[] = {"ref_xtal", "pll0"};

// Each kind has a helper below that fills a clk_desc and a case in create that consumes it; a new
// kind needs both.
enum class kind : u8 { fixed, pll, ref, mux, div, gate, gate_set_on, factor };

// One clock of the tree. bit is the PLL's power bit, the reference clock's
// byte, the first bit of a multiplexer's or divider's field or the gate's
// bit; value is the fixed rate or the divisor of a fixed factor.
struct clk_desc {
	imx28_clk idx;
	kind type;
	const char *name;
	// The single parent's name, null for a fixed clock and for a multiplexer, which uses parents
	// instead.
	const char *parent;
	const char **parents;
	u8 num_parents;
	// Offset from the controller's base; it stays 0 for the fixed and factor kinds, which have no
	// register.
	unsigned long reg;
	u8 bit;
	u8 width;
	// The bit that reports a divider change in progress; only dividers use it.
	u8 busy;
	unsigned long value;
};

constexpr clk_desc fixed(imx28_clk idx, const char *name, unsigned long rate)
{
	return {.idx = idx, .type = kind::fixed, .name = name, .value = rate};
}

constexpr clk_desc pll(imx28_clk idx, const char *name, unsigned long reg, u8 power,
		       unsigned long rate)
{
	return {.idx = idx, .type = kind::pll, .name = name, .parent = "ref_xtal", .reg = reg,
		.bit = power, .value = rate};
}

constexpr clk_desc ref(imx28_clk idx, const char *name, unsigned long reg, u8 byte)
{
	return {.idx = idx, .type = kind::ref, .name = name, .parent = "pll0", .reg = reg,
		.bit = byte};
}

// N is deduced from the array, so the parent count cannot drift from the list. The width is fixed
// at one bit, which can select between two parents only.
template <std::size_t N>
constexpr clk_desc mux(imx28_clk idx, const char *name, const char *(&parents)[N],
		       unsigned long reg, u8 bit)
{
	return {.idx = idx, .type = kind::mux, .name = name, .parents = parents,
		.num_parents = static_cast<u8>(N), .reg = reg, .bit = bit, .width = 1};
}

// The field holds the divider itself, with 0 counting as 1. emi_xtal's 4 bits thus reach 15, which
// takes 24 MHz down to 1.6 MHz.
constexpr clk_desc div(imx28_clk idx, const char *name, const char *parent, unsigned long reg,
		       u8 shift, u8 width, u8 busy)
{
	return {.idx = idx, .type = kind::div, .name = name, .parent = parent, .reg = reg,
		.bit = shift, .width = width, .busy = busy};
}

// Built as an inverted gate: a set bit means off.
constexpr clk_desc gate(imx28_clk idx, const char *name, const char *parent, unsigned long reg,
			u8 bit)
{
	return {.idx = idx, .type = kind::gate, .name = name, .parent = parent, .reg = reg,
		.bit = bit};
}

// The one gate whose bit set means on.
constexpr clk_desc gate_set_on(imx28_clk idx, const char *name, const char *parent,
			       unsigned long reg, u8 bit)
{
	return {.idx = idx, .type = kind::gate_set_on, .name = name, .parent = parent, .reg = reg,
		.bit = bit};
}

// Only the divisor is recorded; create supplies a multiplier of 1. From the 24 MHz crystal, 750
// gives 32000 Hz and 768 gives 31250 Hz.
constexpr clk_desc factor(imx28_clk idx, const char *name, const char *parent,
			  unsigned long divisor)
{
	return {.idx = idx, .type = kind::factor, .name = name, .parent = parent, .value = divisor};
}

// In the order of creation.
constexpr clk_desc tree[] = {
	fixed(ref_xtal, "ref_xtal", 24000000),
	pll(pll0, "pll0", CLKCTRL_PLL0CTRL0, 17, 480000000),
	pll(pll1, "pll1", CLKCTRL_PLL1CTRL0, 17, 480000000),
	pll(pll2, "pll2", CLKCTRL_PLL2CTRL0, 23, 50000000),
	ref(ref_cpu, "ref_cpu", CLKCTRL_FRAC0, 0),
	ref(ref_emi, "ref_emi", CLKCTRL_FRAC0, 1),
	ref(ref_io1, "ref_io1", CLKCTRL_FRAC0, 2),
	ref(ref_io0, "ref_io0", CLKCTRL_FRAC0, 3),
	ref(ref_pix, "ref_pix", CLKCTRL_FRAC1, 0),
	ref(ref_hsadc, "ref_hsadc", CLKCTRL_FRAC1, 1),
	ref(ref_gpmi, "ref_gpmi", CLKCTRL_FRAC1, 2),
	mux(gpmi_sel, "gpmi_sel", sel_gpmi, CLKCTRL_CLKSEQ, 2),
	mux(ssp0_sel, "ssp0_sel", sel_io0, CLKCTRL_CLKSEQ, 3),
	mux(ssp1_sel, "ssp1_sel", sel_io0, CLKCTRL_CLKSEQ, 4),
	mux(ssp2_sel, "ssp2_sel", sel_io1, CLKCTRL_CLKSEQ, 5),
	mux(ssp3_sel, "ssp3_sel", sel_io1, CLKCTRL_CLKSEQ, 6),
	mux(emi_sel, "emi_sel", sel_emi, CLKCTRL_CLKSEQ, 7),
	mux(etm_sel, "etm_sel", sel_etm, CLKCTRL_CLKSEQ, 8),
	mux(lcdif_sel, "lcdif_sel", sel_lcdif, CLKCTRL_CLKSEQ, 14),
	mux(cpu, "cpu", sel_cpu, CLKCTRL_CLKSEQ, 18),
	mux(ptp_sel, "ptp_sel", sel_ptp, CLKCTRL_ENET, 19),
	div(cpu_pll, "cpu_pll", "ref_cpu", CLKCTRL_CPU, 0, 6, 28),
	div(cpu_xtal, "cpu_xtal", "ref_xtal", CLKCTRL_CPU, 16, 10, 29),
	div(hbus, "hbus", "cpu", CLKCTRL_HBUS, 0, 5, 31),
	div(xbus, "xbus", "ref_xtal", CLKCTRL_XBUS, 0, 10, 31),
	gate(ssp0_gate, "ssp0_gate", "ssp0_sel", CLKCTRL_SSP0, 31),
	gate(ssp1_gate, "ssp1_gate", "ssp1_sel", CLKCTRL_SSP1, 31),
	gate(ssp2_gate, "ssp2_gate", "ssp2_sel", CLKCTRL_SSP2, 31),
	gate(ssp3_gate, "ssp3_gate", "ssp3_sel", CLKCTRL_SSP3, 31),
	div(ssp0, "ssp0", "ssp0_gate", CLKCTRL_SSP0, 0, 9, 29),
	div(ssp1, "ssp1", "ssp1_gate", CLKCTRL_SSP1, 0, 9, 29),
	div(ssp2, "ssp2", "ssp2_gate", CLKCTRL_SSP2, 0, 9, 29),
	div(ssp3, "ssp3", "ssp3_gate", CLKCTRL_SSP3, 0, 9, 29),
	div(gpmi_div, "gpmi_div", "gpmi_sel", CLKCTRL_GPMI, 0, 10, 29),
	div(emi_pll, "emi_pll", "ref_emi", CLKCTRL_EMI, 0, 6, 28),
	div(emi_xtal, "emi_xtal", "ref_xtal", CLKCTRL_EMI, 8, 4, 29),
	div(lcdif_div, "lcdif_div", "lcdif_sel", CLKCTRL_LCDIF, 0, 13, 29),
	div(etm_div, "etm_div", "etm_sel", CLKCTRL_ETM, 0, 7, 29),
	factor(clk32k_div, "clk32k_div", "ref_xtal", 750),
	factor(rtc, "rtc", "ref_xtal", 768),
	factor(lradc, "lradc", "clk32k", 16),
	gate(clk32k, "clk32k", "clk32k_div", CLKCTRL_XTAL, 26),
	gate(pwm, "pwm", "ref_xtal", CLKCTRL_XTAL, 29),
	gate(uart, "uart", "ref_xtal", CLKCTRL_XTAL, 31),
	gate(gpmi, "gpmi", "gpmi_div", CLKCTRL_GPMI, 31),
	gate(emi, "emi", "emi_sel", CLKCTRL_EMI, 31),
	gate(lcdif, "lcdif", "lcdif_div", CLKCTRL_LCDIF, 31),
	gate(etm, "etm", "etm_div", CLKCTRL_ETM, 31),
	gate(fec, "fec", "hbus", CLKCTRL_ENET, 30),
	gate(usb0_phy, "usb0_phy", "pll0", CLKCTRL_PLL0CTRL0, 18),
	gate(usb1_phy, "usb1_phy", "pll1", CLKCTRL_PLL1CTRL0, 18),
	gate_set_on(enet_out, "enet_out", "pll2", CLKCTRL_ENET, 18),
};

// Devices and their clocks, by the base address of their registers.
struct device_clock {
	// Must equal the start of the device's first resource, since clk_get searches by that address.
	unsigned long base;
	imx28_clk clk;
};

constexpr device_clock device_clocks[] = {
	{.base = IMX_SSP0_BASE, .clk = ssp0},
	{.base = IMX_SSP1_BASE, .clk = ssp1},
	{.base = IMX_SSP2_BASE, .clk = ssp2},
	{.base = IMX_SSP3_BASE, .clk = ssp3},
	{.base = IMX_FEC0_BASE, .clk = fec},
	{.base = IMX_DBGUART_BASE, .clk = xbus},
	{.base = IMX_OCOTP_BASE, .clk = hbus},
	{.base = IMX_UART0_BASE, .clk = uart},
	{.base = IMX_UART1_BASE, .clk = uart},
	{.base = IMX_UART2_BASE, .clk = uart},
	{.base = IMX_UART3_BASE, .clk = uart},
	{.base = IMX_UART4_BASE, .clk = uart},
	{.base = IMX_GPMI_BASE, .clk = gpmi},
};

// Returns a reference, so the same call serves to fill an entry and to read it. The index is not
// range-checked.
clk *&slot(imx28_clk idx)
{
	return clks[static_cast<unsigned>(idx)];
}

// Parents are passed by name and looked up when first needed, so an entry may name a clock created
// later, as cpu does with cpu_pll and lradc with clk32k.
clk *create(const clk_desc &d, void *regs)
{
	void *reg = io_offset(regs, d.reg);

	switch (d.type) {
	case kind::fixed:
		return clk_fixed(d.name, static_cast<int>(d.value));
	case kind::pll:
		return mxs_clk_pll(d.name, d.parent, reg, d.bit, d.value);
	case kind::ref:
		return mxs_clk_ref(d.name, d.parent, reg, d.bit);
	case kind::mux:
		return clk_mux(d.name, reg, d.bit, d.width, d.parents, d.num_parents);
	case kind::div:
		return mxs_clk_div(d.name, d.parent, reg, d.bit, d.width, d.busy);
	case kind::gate:
		return clk_gate_inverted(d.name, d.parent, reg, d.bit);
	case kind::gate_set_on:
		return clk_gate(d.name, d.parent, reg, d.bit);
	case kind::factor:
		return clk_fixed_factor(d.name, d.parent, 1, static_cast<unsigned>(d.value));
	}

	// Reached only when type holds none of the enumerators.
	return ERR_PTR<clk>(-EINVAL);
}

} // namespace

// Builds the whole tree first, then sets rates and parents from the source towards the ports, and
// publishes the device lookups last, because those copy the pointers out of the table.
int mx28_clocks_init(void *regs)
{
	for (const clk_desc &d : tree)
		slot(d.idx) = create(d, regs);
	// The tree has no entry for this index. An error pointer makes clk_enable or clk_set_rate
	// return -ENOSYS, whereas a null would pass their IS_ERR test and be dereferenced.
	slot(lcdif_comp) = ERR_PTR<clk>(-ENOSYS);

	// A step that fails does not stop the others; the first error is the
	// start-up function's result, so that its line reports it.
	int ret = 0;
	// Keeps the first non-zero result. A clock that create could not make shows up here too,
	// because the framework calls return the error held in its pointer.
	auto step = [&ret](int r) {
		if (r && !ret)
			ret = r;
	};

	// The SD/MMC ports run at 96 MHz: 480 MHz (fraction 18) divided by 5.
	step(clk_set_rate(slot(ref_io0), 480000000));
	step(clk_set_rate(slot(ref_io1), 480000000));
	// The parent must be selected before the port's divider is set, since clk_set_rate works from
	// the parent's current rate. With the 24 MHz crystal still selected, a request for 96 MHz
	// would be capped to divider 1, and the later switch to 480 MHz would pass through undivided.
	step(clk_set_parent(slot(ssp0_sel), slot(ref_io0)));
	step(clk_set_parent(slot(ssp1_sel), slot(ref_io0)));
	step(clk_set_parent(slot(ssp2_sel), slot(ref_io1)));
	step(clk_set_parent(slot(ssp3_sel), slot(ref_io1)));
	// 480000000 / 96000000 is 5, and the one-based field receives 5.
	step(clk_set_rate(slot(ssp0), 96000000));
	step(clk_set_rate(slot(ssp1), 96000000));
	step(clk_set_rate(slot(ssp2), 96000000));
	step(clk_set_rate(slot(ssp3), 96000000));
	step(clk_set_parent(slot(lcdif_sel), slot(ref_pix)));
	// Enabling walks up the chain first, so pll2 is enabled before the gate's bit is set.
	step(clk_enable(slot(enet_out)));

	// The null connection name makes an entry answer for any connection of its device. The five
	// UARTs share one clock and so also its use count.
	for (const device_clock &dc : device_clocks)
		step(clkdev_add_physbase(slot(dc.clk), dc.base, nullptr));

	return ret;
}

static int imx28_ccm_probe(device_d *dev)
{
	// Also null when the device has no memory resource, so that case is reported as -EBUSY as
	// well.
	void *regs = dev_request_mem_region(dev, 0);

	// Without its registers there is no tree to build.
	if (!regs)
		return -EBUSY;

	// An error from any step becomes the probe's result, so match_and_probe prints it and leaves
	// the device unbound; clocks already registered stay in the list.
	return mx28_clocks_init(regs);
}

constinit static driver_d imx28_ccm_driver = {
	.name = "imx28-clkctrl",
	.probe = imx28_ccm_probe,
};

int imx28_ccm_init()
{
	return platform_driver_register(&imx28_ccm_driver);
}
// Runs at a later level than the pure_initcall that registers the platform bus. The board may
// declare the controller before or after this, since either registration triggers the match.
postcore_initcall(imx28_ccm_init);

} // namespace vexmoor
