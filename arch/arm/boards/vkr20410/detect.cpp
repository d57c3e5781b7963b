// Which VKR-20410 variant this is: the first byte of the identification
// EEPROM names it, and the variant picks the device tree the boot script
// loads.

#include "board.h"
#include "environment.h"
#include "errno.h"
#include "fcntl.h"
#include "fs.h"
#include "globalvar.h"
#include "libfile.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// The identification EEPROM's layout: only the first byte is read.
struct vkr_eeprom_info {
	u8 board_id;
};

constexpr const char *board_variants[] = {
	[BOARD_ID_VKR20410] = "vkr20410",
	[BOARD_ID_VKR20411] = "vkr20411",
	[BOARD_ID_VKR20412] = "vkr20412",
	[BOARD_ID_VKR20413] = "vkr20413",
	[BOARD_ID_VKR20414] = "vkr20414",
	[BOARD_ID_VKR20415] = "vkr20415",
	[BOARD_ID_VKR20416] = "vkr20416",
};

static constexpr const char eeprom_path[] = "/dev/eeprom0";

// Reads the identification record; 0 or a negative error number. A read
// that ends before the record does is a failure like any other.
static int read_board_info(vkr_eeprom_info *info)
{
	int fd = open(eeprom_path, O_RDONLY);
	if (fd < 0)
		return -errno;
	int ret = read_full(fd, info, sizeof(*info));
	(void)close(fd); // read only: nothing to write back
	if (ret < 0)
		return ret;
	if (ret != static_cast<int>(sizeof(*info)))
		return -EIO;
	return 0;
}

void vkr20410_detect_hw()
{
	vkr_eeprom_info info{};
	const char *variant;

	int ret = read_board_info(&info);
	if (ret) {
		printf("can not read eeprom %s (%s)\n", eeprom_path, strerror(-ret));
		variant = board_variants[BOARD_ID_VKR20410];
	} else {
		if (info.board_id >= sizeof(board_variants) / sizeof(board_variants[0])) {
			printf("Board ID not supported\n");
			return;
		}
		variant = board_variants[info.board_id];
	}

	// Without the variable the boot would look for the wrong tree: say so.
	ret = globalvar_add_simple("board.variant");
	if (!ret)
		ret = setenv("global.board.variant", variant);
	if (ret)
		printf("cannot set global.board.variant: %s\n", strerror(-ret));
	printf("Booting on a VKR20410 with %s\n", variant);
}

} // namespace vexmoor
