// The ARM image handlers of the boot manager: zImage (with a device tree
// appended to the kernel file), uImage and raw Linux images, and images of
// this program; and the shell hooks that boot such files run as commands.

#include "unaligned.h"
#include "asm/armlinux.h"
#include "binfmt.h"
#include "bootm.h"
#include "common.h"
#include "errno.h"
#include "fcntl.h"
#include "fs.h"
#include "init.h"
#include "libfile.h"
#include "malloc.h"
#include "memory.h"
#include "of.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"
#include "uimage.h"

namespace vexmoor {

namespace {

constexpr u32 ZIMAGE_MAGIC = 0x016f2818;
constexpr u32 ZIMAGE_MAGIC_SWAPPED = 0x18286f01;
constexpr size_t ZIMAGE_HEADER_SIZE = 48;
constexpr size_t FDT_HEADER_SIZE = 40;
constexpr unsigned long ZIMAGE_OFFSET = 0x800000;
constexpr size_t OFTREE_SLACK = 0x8000;


unsigned long first_bank_start()
{
	for (memory_bank &bank : memory_banks)
		return bank.start;
	return 0;
}

// Looks behind the kernel for a device tree: 0 when there is none (the file
// ends, fewer than a header's bytes follow, or they are no tree header), 1
// with the tree in *root, or a negative error.
int zimage_appended_tree(int fd, u64 file_size, u64 consumed, device_node **root)
{
	u8 head[FDT_HEADER_SIZE];
	int r = read_full(fd, head, sizeof(head));
	if (r < 0)
		return r;
	if (static_cast<size_t>(r) < sizeof(head) || file_detect_type(head, sizeof(head)) != filetype_oftree)
		return 0;

	u32 totalsize = get_be32(head + 4);
	u64 left = file_size > consumed + sizeof(head) ? file_size - consumed - sizeof(head) : 0;
	if (totalsize < sizeof(head) || totalsize - sizeof(head) > left) {
		printf("zImage: appended oftree of %u bytes does not fit the file\n", totalsize);
		return -EINVAL;
	}

	size_t alloc;
	if (__builtin_add_overflow(static_cast<size_t>(totalsize), OFTREE_SLACK, &alloc))
		return -ENOMEM;
	u8 *blob = static_cast<u8 *>(malloc(alloc));
	if (!blob) {
		perror("zImage: oftree malloc");
		return -ENOMEM;
	}
	scope_exit free_blob([&] { free(blob); });
	memcpy(blob, head, sizeof(head));
	r = read_full(fd, blob + sizeof(head), totalsize - sizeof(head));
	if (r < 0)
		return r;
	if (static_cast<u32>(r) != totalsize - sizeof(head)) {
		printf("premature end of image\n");
		return -EIO;
	}

	device_node *tree = of_unflatten_dtb(nullptr, blob, totalsize);
	if (IS_ERR_OR_NULL(tree)) {
		printf("unable to unflatten devicetree\n");
		return -EINVAL;
	}
	*root = tree;
	return 1;
}

int zimage_load(image_data *data, int fd, int *swap)
{
	u8 header[ZIMAGE_HEADER_SIZE];
	int r = read_full(fd, header, sizeof(header));
	if (r < 0 || static_cast<size_t>(r) < sizeof(header)) {
		printf("could not read %s\n", data->os_file);
		return r < 0 ? r : -EIO;
	}

	u32 magic = get_le32(header + 0x24);
	if (magic == ZIMAGE_MAGIC) {
		*swap = 0;
	} else if (magic == ZIMAGE_MAGIC_SWAPPED) {
		*swap = 1;
	} else {
		printf("invalid magic 0x%08x\n", magic);
		return -EINVAL;
	}
	u32 start = get_le32(header + 0x28);
	u32 end = get_le32(header + 0x2c);
	if (*swap) {
		start = __builtin_bswap32(start);
		end = __builtin_bswap32(end);
	}
	// The image runs from its start word to its end word; a kernel linked
	// at 0 has its size as end word.
	if (end < start || end - start < sizeof(header)) {
		printf("zImage: invalid size 0x%x\n", end - start);
		return -EINVAL;
	}
	u32 size = end - start;

	unsigned long load = data->os_address;
	resource *res = request_sdram_region("zimage", load, size);
	if (!res) {
		printf("bootm/zImage: failed to request memory at 0x%lx to 0x%lx (%d).\n", load,
		       load + size, static_cast<int>(size));
		return -ENOMEM;
	}
	// Released by the boot manager when the boot fails.
	data->os_res = res;

	u8 *image = reinterpret_cast<u8 *>(load);
	memcpy(image, header, sizeof(header));
	r = read_full(fd, image + sizeof(header), size - sizeof(header));
	if (r < 0)
		return r;
	if (static_cast<u32>(r) != size - sizeof(header)) {
		printf("premature end of image\n");
		return -EIO;
	}

	// Whole words only: a trailing part word stays as it is.
	if (*swap) {
		auto *words = reinterpret_cast<u32 *>(image);
		for (u32 i = 0; i < size / 4; i++)
			words[i] = __builtin_bswap32(words[i]);
	}

	struct stat st;
	if (stat(data->os_file, &st) < 0)
		return -errno;
	device_node *tree = nullptr;
	int found = zimage_appended_tree(fd, static_cast<u64>(st.st_size), size, &tree);
	if (found < 0)
		return found;
	if (found) {
		data->of_root_node = tree;
		data->of_handler_tree = tree;
		printf("zImage: concatenated oftree detected\n");
	}
	return 0;
}

int do_bootz_linux(image_data *data)
{
	if (data->os_address == UIMAGE_INVALID_ADDRESS)
		data->os_address = first_bank_start() + ZIMAGE_OFFSET;

	int fd = open(data->os_file, O_RDONLY);
	if (fd < 0) {
		perror("open");
		return -errno;
	}
	int swap = 0;
	int ret = zimage_load(data, fd, &swap);
	(void)close(fd); // read only: nothing to write back
	if (ret)
		return ret;
	return __do_bootm_linux(data, swap);
}

long heap_flush(void *buf, unsigned long len, void *ctx)
{
	auto *at = static_cast<u8 **>(ctx);
	memcpy(*at, buf, len);
	*at += len;
	return static_cast<long>(len);
}

// An image of this program runs from wherever it is. For a uImage it is
// the payload that runs, never the header before it.
int do_bootm_vexmoor(image_data *data)
{
	void *buf;
	if (data->os) {
		unsigned long len = data->os->ihd[data->os_num].len;
		buf = malloc(len ? len : 1);
		if (!buf)
			return -EINVAL;
		u8 *at = static_cast<u8 *>(buf);
		if (uimage_load(data->os, static_cast<unsigned int>(data->os_num), heap_flush, &at)) {
			free(buf);
			return -EINVAL;
		}
	} else {
		buf = read_file(data->os_file, nullptr);
		if (!buf)
			return -EINVAL;
	}

	shutdown_vexmoor();
	// Shut down already: a return from the loader image ends in a reset.
	(void)arch_start_application(reinterpret_cast<unsigned long>(buf), 0, nullptr);
	reset_cpu(0);
}

constinit image_handler vexmoor_handler = {
	.name = "ARM vexmoor",
	.ih_os = IH_OS_INVALID,
	.filetype = filetype_arm_vexmoor,
	.bootm = do_bootm_vexmoor,
};

constinit image_handler uimage_handler = {
	.name = "ARM Linux uImage",
	.ih_os = IH_OS_LINUX,
	.filetype = filetype_uimage,
	.bootm = do_bootm_linux,
};

constinit image_handler rawimage_handler = {
	.name = "ARM raw image",
	.ih_os = IH_OS_INVALID,
	.filetype = filetype_unknown,
	.bootm = do_bootm_linux,
};

constinit image_handler zimage_handler = {
	.name = "ARM zImage",
	.ih_os = IH_OS_INVALID,
	.filetype = filetype_arm_zimage,
	.bootm = do_bootz_linux,
};

constinit binfmt_hook binfmt_arm_zimage_hook = {
	.type = filetype_arm_zimage,
	.hook = nullptr,
	.exec = "bootm",
};

constinit binfmt_hook binfmt_vexmoor_hook = {
	.type = filetype_arm_vexmoor,
	.hook = nullptr,
	.exec = "bootm",
};

} // namespace

static int armlinux_register_image_handler()
{
	int ret = register_image_handler(&vexmoor_handler);
	if (!ret)
		ret = register_image_handler(&uimage_handler);
	if (!ret)
		ret = register_image_handler(&rawimage_handler);
	if (!ret)
		ret = register_image_handler(&zimage_handler);
	if (!ret)
		ret = binfmt_register(&binfmt_arm_zimage_hook);
	if (!ret)
		ret = binfmt_register(&binfmt_vexmoor_hook);
	return ret;
}
late_initcall(armlinux_register_image_handler);

} // namespace vexmoor
