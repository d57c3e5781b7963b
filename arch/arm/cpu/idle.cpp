// The console's hints on the board: the key wait simply polls the UART
// again, there is nothing to wait for in between, and time passes by itself.

#include "console.h"

namespace vexmoor {

void arch_console_idle() {}

void arch_console_poll() {}

} // namespace vexmoor
