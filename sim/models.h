// The register models of the simulated VKR-20410's SoC, each made on its
// own so that the board and the tests can create them.
#pragma once

#include <memory>

#include "sim/sim.h"

namespace sim {

// Models are destroyed by the simulator's own code, which knows their
// types (it is built without run-time type information).
struct model_deleter {
	void operator()(mmio_model *model) const;
};
using model_ptr = std::unique_ptr<mmio_model, model_deleter>;

// Timers and rotary decoder at 0x80068000: timer 0 as the clock source.
model_ptr make_timrot_model();
// Debug UART at 0x80074000, wired to the console.
model_ptr make_duart_model();
// Digital control block at 0x8001c000: the chip id register.
model_ptr make_digctl_model();
// On-chip RAM at 0: the boot mode words the ROM leaves behind.
model_ptr make_ocram_model();
// Real-time clock block at 0x80056000: the persistent registers.
model_ptr make_rtc_model();
// Pin controller at 0x80018000: pad functions, drive, pulls and the GPIO
// lines (host interface in sim/pinctrl.h).
model_ptr make_pinctrl_model();
// Fuse controller at 0x8002c000: 40 fuse words behind the shadow banks
// (host interface in sim/ocotp.h).
model_ptr make_ocotp_model();

} // namespace sim
