// Base addresses of the i.MX28 register blocks used by the loader.
#pragma once

namespace vexmoor {

// Gives each block as a plain integer rather than a pointer, so a driver passes it through IOMEM
// and adds register offsets, as with the HW_PINCTRL offsets from IMX_IOMUXC_BASE. The SSP ports
// and the UARTs each lie 0x2000 apart.
constexpr unsigned long IMX_SSP0_BASE = 0x80010000;
constexpr unsigned long IMX_SSP1_BASE = 0x80012000;
constexpr unsigned long IMX_SSP2_BASE = 0x80014000;
constexpr unsigned long IMX_SSP3_BASE = 0x80016000;
constexpr unsigned long IMX_IOMUXC_BASE = 0x80018000;
constexpr unsigned long IMX_DIGCTL_BASE = 0x8001c000;
constexpr unsigned long IMX_OCOTP_BASE = 0x8002c000;
constexpr unsigned long IMX_CCM_BASE = 0x80040000;
constexpr unsigned long IMX_WDT_BASE = 0x80056000;
constexpr unsigned long IMX_TIM1_BASE = 0x80068000;
constexpr unsigned long IMX_UART0_BASE = 0x8006a000;
constexpr unsigned long IMX_UART1_BASE = 0x8006c000;
constexpr unsigned long IMX_UART2_BASE = 0x8006e000;
constexpr unsigned long IMX_UART3_BASE = 0x80070000;
constexpr unsigned long IMX_UART4_BASE = 0x80072000;
constexpr unsigned long IMX_DBGUART_BASE = 0x80074000;
constexpr unsigned long IMX_GPMI_BASE = 0x8000c000;
constexpr unsigned long IMX_FEC0_BASE = 0x800f0000;

// Memory rather than registers: SDRAM starts at 1 GiB, below every register block above.
constexpr unsigned long MX28_SDRAM_BASE = 0x40000000;

} // namespace vexmoor
