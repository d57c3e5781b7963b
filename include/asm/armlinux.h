// What the ARM Linux hand-off needs from the board and the user: the
// machine number, revision and serial number (exported shell variables,
// decimal) and where the ATAG list is built.
#pragma once

#include "types.h"

namespace vexmoor {

void armlinux_set_architecture(int architecture);
int armlinux_get_architecture();
u32 armlinux_get_revision();
u64 armlinux_get_serial();

void armlinux_set_bootparams(void *params);
void *armlinux_get_bootparams();

} // namespace vexmoor
