// The boot manager: one boot attempt (image_data), the image handlers that
// start a kind of image, and the kernel command line assembled from the
// global variables.
#pragma once

#include "boot.h"
#include "driver.h"
#include "filetype.h"
#include "intrusive_list.h"
#include "types.h"

namespace vexmoor {

struct uimage_handle;
struct device_node;
struct fdt_header;

// Load addresses that are not addresses: not given (a uImage's own load
// address is used), and "the handler chooses".
constexpr unsigned long UIMAGE_INVALID_ADDRESS = 0xffffffff;
constexpr unsigned long UIMAGE_SOME_ADDRESS = 0xfffffffe;

struct image_data {
	resource *os_res;
	uimage_handle *os;
	int os_num;
	char *os_file;
	unsigned long os_address;
	unsigned long os_entry;
	resource *initrd_res;
	uimage_handle *initrd;
	int initrd_num;
	char *initrd_file;
	unsigned long initrd_address;
	char *oftree_file;
	int oftree_num;
	device_node *of_root_node;
	fdt_header *oftree;
	int verify;
	int verbose;
	int force;
	// Not of the record's users: what the boot manager gives back when
	// the attempt fails. The tree it unflattened from a file (a handler
	// may set of_root_node to a tree of its own, which it then also
	// records here), and the number of images in the OS file.
	device_node *of_private_tree;
	device_node *of_handler_tree;
	int os_entries;
};

struct image_handler {
	const char *name;
	list_node list;
	int ih_os;
	::vexmoor::filetype filetype;
	int (*bootm)(image_data *data);
};

[[nodiscard]] int register_image_handler(image_handler *handler);
// A negative error number: it returns only when the boot failed, having
// released everything the attempt claimed.
[[nodiscard]] int bootm_boot(image_data *data);
// A new copy of name without its "@n" suffix, n in *no (0 without one, -1
// when the suffix is not a number); null for a null or empty name, and when
// the heap cannot hold the copy.
[[nodiscard]] char *bootm_image_name_and_no(const char *name, int *no);

} // namespace vexmoor
