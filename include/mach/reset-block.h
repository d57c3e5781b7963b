// The soft reset sequence shared by the i.MX28's blocks: every block's
// control register has a soft-reset bit (31) and a clock-gate bit (30).
#pragma once

namespace vexmoor {

// Brings the block whose control register is reg out of reset; unless
// just_enable, it is put into reset first. 0, or -ETIMEDOUT when the block
// does not follow within 10 ms.
[[nodiscard]] int mxs_reset_block(void *reg, int just_enable);

} // namespace vexmoor
