// The VKR-20410 board code's own declarations.
#pragma once

namespace vexmoor {

// The board identifiers of the identification EEPROM's first byte.
enum board_type {
	BOARD_ID_VKR20410 = 0,
	BOARD_ID_VKR20411 = 1,
	BOARD_ID_VKR20412 = 2,
	BOARD_ID_VKR20413 = 3,
	BOARD_ID_VKR20414 = 4,
	BOARD_ID_VKR20415 = 5,
	BOARD_ID_VKR20416 = 6,
};

long vkr20410_get_ram_size();
// Sets global.board.variant from the identification EEPROM.
void vkr20410_detect_hw();

} // namespace vexmoor
