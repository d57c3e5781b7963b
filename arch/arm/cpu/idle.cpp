// The console's idle hint on the board: the key wait simply polls the UART
// again, there is nothing to wait for in between.

#include "console.h"

namespace vexmoor {

void arch_console_idle() {}

} // namespace vexmoor
