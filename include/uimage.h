// The uImage format: a 64-byte big-endian header (magic, checksums, load and
// entry addresses, OS, architecture, type, compression, name) before the
// payload, and for multi-file images a table of sizes before the images.
#pragma once

#include "memory.h"
#include "types.h"

namespace vexmoor {

constexpr u32 IH_MAGIC = 0x27051956;
constexpr size_t IH_NMLEN = 32;
constexpr int MAX_MULTI_IMAGE_COUNT = 16;

constexpr u8 IH_OS_INVALID = 0;
constexpr u8 IH_OS_LINUX = 5;
constexpr u8 IH_OS_VEXMOOR = 17;
constexpr u8 IH_ARCH_ARM = 2;
constexpr u8 IH_TYPE_KERNEL = 2;
constexpr u8 IH_TYPE_RAMDISK = 3;
constexpr u8 IH_TYPE_MULTI = 4;
constexpr u8 IH_COMP_NONE = 0;

// The header as it is in the file (every word big-endian there); a handle
// keeps it with the words in host order.
struct image_header {
	u32 ih_magic;
	u32 ih_hcrc;
	u32 ih_time;
	u32 ih_size;
	u32 ih_load;
	u32 ih_ep;
	u32 ih_dcrc;
	u8 ih_os;
	u8 ih_arch;
	u8 ih_type;
	u8 ih_comp;
	u8 ih_name[IH_NMLEN];
};
static_assert(sizeof(image_header) == 64);

struct uimage_handle_data {
	size_t offset;          // from the start of the data area
	unsigned long len;
};

struct uimage_handle {
	image_header header;
	char *name;
	uimage_handle_data ihd[MAX_MULTI_IMAGE_COUNT];
	int nb_data_entries;
	size_t data_offset;
	int fd;
};

// Reads the table of a multi-file image: the sizes (big-endian words, a
// zero word after the last) at the start of the data area, each image
// padded to four bytes behind it. The number of entries, or -EINVAL when
// the table is not closed within MAX_MULTI_IMAGE_COUNT entries or an image
// does not fit in data_size bytes. table holds table_len bytes of the
// start of the data area.
[[nodiscard]] int uimage_parse_multi(const u8 *table, size_t table_len, u32 data_size,
				     uimage_handle_data *ihd);
// Checks a header read from a file (len bytes at hdr, in file order) and
// fills the handle's header in host order: 0, or -EIO for a short header,
// -EINVAL for a wrong magic or header checksum (the messages are printed).
[[nodiscard]] int uimage_check_header(const void *hdr, size_t len, image_header *out);

[[nodiscard]] uimage_handle *uimage_open(const char *filename);
void uimage_close(uimage_handle *handle);
[[nodiscard]] int uimage_verify(uimage_handle *handle);
void uimage_print_contents(uimage_handle *handle);
// Formats the creation time as "YYYY-MM-DD  hh:mm:ss UTC" (29 bytes with
// the NUL are enough).
void uimage_format_time(u32 seconds, char *buf, size_t len);

using uimage_flush_fn = long (*)(void *buf, unsigned long len, void *ctx);
[[nodiscard]] int uimage_load(uimage_handle *handle, unsigned int image_no, uimage_flush_fn flush,
			      void *ctx);
[[nodiscard]] resource *uimage_load_to_sdram(uimage_handle *handle, int image_no,
					     unsigned long load_address);
[[nodiscard]] resource *file_to_sdram(const char *filename, unsigned long adr);

const char *image_get_os_name(u8 os);
const char *image_get_arch_name(u8 arch);
const char *image_get_type_name(u8 type);
const char *image_get_comp_name(u8 comp);

using uncompress_fill_fn = long (*)(void *buf, unsigned long len);
using uncompress_flush_fn = long (*)(void *buf, unsigned long len);
// No decompressor: always an error (-EINVAL without a fill operation,
// else -ENOSYS after reporting the payload's type).
[[nodiscard]] int uncompress(const unsigned char *inbuf, long len, uncompress_fill_fn fill,
			     uncompress_flush_fn flush, unsigned char *output, long *pos,
			     void (*error)(const char *msg));

} // namespace vexmoor
