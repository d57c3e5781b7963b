// What the board tells the i.MX28 SSP SD/MMC host driver about its slot.
#pragma once

namespace vexmoor {

struct mxs_mci_platform_data {
	unsigned caps;     // capability bits of the slot (MMC_MODE_*)
	unsigned voltages; // OCR voltage bits the slot supplies
	unsigned f_min;    // Hz; 0: the lowest the controller clock allows
	unsigned f_max;    // Hz; 0: half the controller clock
};

} // namespace vexmoor
