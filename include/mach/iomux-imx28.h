// Pad configuration words of the i.MX28 pin controller: one 32-bit word per
// pad names the pad, its function and, optionally, its drive strength,
// voltage, pull or keeper and, for a GPIO, its direction and first value.
#pragma once

#include "types.h"

namespace vexmoor {

constexpr u32 PAD_PIN_MASK = 0xff;
constexpr unsigned PAD_FUNC_SHIFT = 8;
constexpr u32 PAD_FUNC_MASK = 0x3 << PAD_FUNC_SHIFT;
constexpr u32 PAD_DRIVE_GIVEN = 1 << 10;
constexpr u32 PAD_PULL_GIVEN = 1 << 11;
constexpr unsigned PAD_DRIVE_SHIFT = 12;
constexpr u32 PAD_DRIVE_MASK = 0x3 << PAD_DRIVE_SHIFT;
constexpr u32 PAD_PULL_VALUE = 1 << 14;
constexpr u32 PAD_VOL_GIVEN = 1 << 15;
constexpr u32 PAD_VOL_VALUE = 1 << 16;
constexpr u32 PAD_GPIO_OUT = 1 << 20;
constexpr u32 PAD_GPIO_VALUE = 1 << 21;
constexpr u32 PAD_KEEPER_GIVEN = 1 << 22;

// The function that makes a pad a GPIO line.
constexpr unsigned PAD_FUNC_GPIO = 3;

// The pin controller's registers (offsets from IMX_IOMUXC_BASE); each has
// set and clear aliases at +4 and +8.
constexpr unsigned long HW_PINCTRL_MUXSEL0 = 0x100; // 2 bits a pad, 16 pads a register
constexpr unsigned long HW_PINCTRL_DRIVE0 = 0x300;  // 4 bits a pad, 8 pads a register
constexpr unsigned long HW_PINCTRL_PULL0 = 0x600;   // one register a bank
constexpr unsigned long HW_PINCTRL_DOUT0 = 0x700;
constexpr unsigned long HW_PINCTRL_DIN0 = 0x900;
constexpr unsigned long HW_PINCTRL_DOE0 = 0xb00;
constexpr unsigned long PINCTRL_REG_STRIDE = 0x10;

// Within a pad's drive field: the strength and the voltage (1: 3.3 V).
constexpr u32 PINCTRL_DRIVE_STRENGTH_MASK = 0x3;
constexpr u32 PINCTRL_DRIVE_VOLTAGE = 0x4;

void imx_gpio_mode(u32 function);

} // namespace vexmoor
