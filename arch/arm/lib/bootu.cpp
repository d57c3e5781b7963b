// bootu: starts a raw Linux image at an address or mapped from a file, with
// the fixed-up internal device tree, or an ATAG list when there is none.

#include "asm/armlinux.h"
#include "command.h"
#include "fcntl.h"
#include "fs.h"
#include "malloc.h"
#include "of.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// The access a mapping is asked for.
constexpr int MEMMAP_READ = 1;

static int do_bootu(int argc, char *argv[])
{
	if (argc != 2)
		return COMMAND_ERROR_USAGE;

	void *kernel = nullptr;
	int fd = open(argv[1], O_RDONLY);
	if (fd >= 0) {
		kernel = memmap(fd, MEMMAP_READ);
		(void)close(fd); // read only: nothing to write back
	}
	if (!kernel || kernel == reinterpret_cast<void *>(-1)) {
		unsigned long adr;
		if (parse_address(argv[1], 0, &adr))
			return COMMAND_ERROR;
		kernel = reinterpret_cast<void *>(adr);
	}

	// With an internal tree the kernel gets it fixed up, or no boot at all.
	fdt_header *oftree = nullptr;
	if (of_get_root_node()) {
		oftree = of_get_fixed_tree(nullptr);
		if (!oftree) {
			printf("unable to fix up the devicetree\n");
			return COMMAND_ERROR;
		}
		fdt_add_reserve_map(oftree);
	}

	int ret = start_linux(reinterpret_cast<unsigned long>(kernel), 0, 0, 0, oftree);
	free(oftree);
	printf("bootu: %s\n", strerror(-ret));
	return COMMAND_ERROR;
}

VEXMOOR_COMMAND(bootu) = {
	.name = "bootu",
	.cmd = do_bootu,
	.usage = "start a raw linux image",
	.help = "Usage: bootu <address>\n",
};

} // namespace vexmoor
