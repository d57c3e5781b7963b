// The boot manager: detects the kind of an OS image, opens and places a
// uImage, reads the device tree that goes with it, and hands both to the
// first image handler that takes that kind. Every return is a failed boot,
// after which everything the attempt claimed (SDRAM regions, handles, the
// tree and blob it made) is given back here.

#include "bootm.h"
#include "binfmt.h"
#include "environment.h"
#include "errno.h"
#include "globalvar.h"
#include "init.h"
#include "libfile.h"
#include "malloc.h"
#include "of.h"
#include "stdio.h"
#include "string.h"
#include "uimage.h"

namespace vexmoor {

namespace {

constinit intrusive_list<&image_handler::list> handler_list;

image_handler *bootm_find_handler(filetype type, const image_data *data)
{
	for (image_handler &h : handler_list) {
		if (type == filetype_uimage) {
			if (h.ih_os == data->os->header.ih_os)
				return &h;
		} else if (h.filetype == type) {
			return &h;
		}
	}
	return nullptr;
}

// Only an image the file holds may be named after the at sign.
bool bootm_image_no_valid(const image_data *data)
{
	if (data->os_num >= 0 && data->os_num < data->os_entries)
		return true;
	printf("%s: no image %d (the file holds %d)\n", data->os_file, data->os_num, data->os_entries);
	return false;
}

int bootm_open_uimage(image_data *data)
{
	data->os = uimage_open(data->os_file);
	if (!data->os)
		return -EINVAL;
	data->os_entries = data->os->nb_data_entries;

	if (data->verify) {
		int ret = uimage_verify(data->os);
		if (ret) {
			printf("Checking data crc failed with %s\n", strerror(-ret));
			return ret;
		}
	}
	uimage_print_contents(data->os);

	if (data->os->header.ih_arch != IH_ARCH_ARM) {
		printf("Unsupported Architecture 0x%x\n", data->os->header.ih_arch);
		return -EINVAL;
	}
	if (!bootm_image_no_valid(data))
		return -EINVAL;

	if (data->os_address == UIMAGE_SOME_ADDRESS)
		data->os_address = data->os->header.ih_load;
	if (data->os_address != UIMAGE_INVALID_ADDRESS) {
		data->os_res = uimage_load_to_sdram(data->os, data->os_num, data->os_address);
		if (!data->os_res)
			return -ENOMEM;
	}
	return 0;
}

int bootm_open_oftree(image_data *data)
{
	if (!data->oftree_file) {
		data->of_root_node = of_get_root_node();
		if (data->of_root_node)
			printf("using internal devicetree\n");
		return 0;
	}

	printf("Loading devicetree from '%s'\n", data->oftree_file);
	int type = file_name_detect_type(data->oftree_file);
	if (type < 0) {
		printf("failed to open %s: %s\n", data->oftree_file, strerror(-type));
		return type;
	}
	if (type == filetype_uimage)
		return -EINVAL;

	size_t size;
	void *blob = read_file(data->oftree_file, &size);
	if (!blob) {
		perror("open");
		return -ENODEV;
	}
	if (file_detect_type(blob, size) != filetype_oftree)
		printf("%s is not an oftree but %s\n", data->oftree_file,
		       file_type_to_string(file_detect_type(blob, size)));

	device_node *root = of_unflatten_dtb(nullptr, blob, size);
	free(blob);
	if (IS_ERR_OR_NULL(root)) {
		printf("unable to unflatten devicetree\n");
		return -EINVAL;
	}
	data->of_private_tree = root;
	data->of_root_node = root;
	return 0;
}

int bootm_boot_prepared(image_data *data)
{
	int type = file_name_detect_type(data->os_file);
	if (type < 0) {
		printf("could not open %s: %s\n", data->os_file, strerror(-type));
		return type;
	}
	if (type == filetype_unknown && !data->force) {
		printf("Unknown OS filetype (try -f)\n");
		return -EINVAL;
	}

	if (type == filetype_uimage) {
		int ret = bootm_open_uimage(data);
		if (ret) {
			printf("loading os image failed with %s\n", strerror(-ret));
			return ret;
		}
	} else {
		data->os_entries = 1;
		if (!bootm_image_no_valid(data))
			return -EINVAL;
	}

	printf("\nLoading OS %s '%s'", file_type_to_string(type), data->os_file);
	if (type == filetype_uimage && data->os->header.ih_type == IH_TYPE_MULTI)
		printf(", multifile image %d", data->os_num);
	printf("\n");

	int ret = bootm_open_oftree(data);
	if (ret)
		return ret;

	if (data->os_address == UIMAGE_SOME_ADDRESS)
		data->os_address = UIMAGE_INVALID_ADDRESS;

	image_handler *handler = bootm_find_handler(static_cast<filetype>(type), data);
	if (!handler) {
		printf("no image handler found for image type %s\n", file_type_to_string(type));
		if (type == filetype_uimage)
			printf("and os type: %d\n", data->os->header.ih_os);
		return -ENODEV;
	}
	return handler->bootm(data);
}

} // namespace

int register_image_handler(image_handler *handler)
{
	handler_list.push_back(*handler);
	return 0;
}

int bootm_boot(image_data *data)
{
	int ret = bootm_boot_prepared(data);

	// The regions of this attempt hold no others: releasing cannot fail.
	if (data->os_res)
		(void)release_sdram_region(data->os_res);
	if (data->initrd_res)
		(void)release_sdram_region(data->initrd_res);
	if (data->initrd && data->initrd != data->os)
		uimage_close(data->initrd);
	if (data->os)
		uimage_close(data->os);
	// The trees made for this attempt; the internal tree stays.
	if (data->of_handler_tree && data->of_handler_tree != data->of_private_tree)
		of_free(data->of_handler_tree);
	if (data->of_private_tree)
		of_free(data->of_private_tree);
	free(data->oftree);
	data->os_res = data->initrd_res = nullptr;
	data->os = data->initrd = nullptr;
	data->of_handler_tree = data->of_private_tree = data->of_root_node = nullptr;
	data->oftree = nullptr;
	return ret;
}

char *bootm_image_name_and_no(const char *name, int *no)
{
	if (!name || !*name)
		return nullptr;
	*no = 0;
	// The name is the shell's text, as long as it is: null when the heap
	// cannot hold it, as for no name.
	char *copy = strdup(name);
	if (!copy)
		return nullptr;
	char *at = strchr(copy, '@');
	if (!at)
		return copy;
	*at++ = 0;
	if (!*at)
		return copy;

	// Decimal, or hexadecimal after 0x; anything else names no image, a
	// number too large for 64 bits too (it would wrap round to a small one).
	char *end;
	u64 n;
	bool too_large = simple_strtoull_checked(
		at, &end, (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) ? 16 : 10, &n);
	*no = (too_large || *end || *at == '-' || *at == '+' || n > 0x7fffffff) ? -1
										 : static_cast<int>(n);
	return copy;
}

static int bootm_init()
{
	int ret = globalvar_add_simple("bootm.image");
	if (ret)
		return ret;
	return globalvar_add_simple("bootm.oftree");
}
late_initcall(bootm_init);

constinit static binfmt_hook binfmt_uimage_hook = {
	.type = filetype_uimage,
	.hook = nullptr,
	.exec = "bootm",
};

static int binfmt_uimage_init()
{
	return binfmt_register(&binfmt_uimage_hook);
}
fs_initcall(binfmt_uimage_init);

} // namespace vexmoor
