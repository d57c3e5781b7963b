// File types recognised by their first bytes: the one place that knows the
// magic numbers of boot images, compressed data, device trees, partition
// tables and file systems.
#pragma once

#include "types.h"

namespace vexmoor {

enum filetype {
	filetype_unknown,
	filetype_arm_zimage,
	filetype_lzo_compressed,
	filetype_arm_vexmoor,
	filetype_uimage,
	filetype_ubi,
	filetype_jffs2,
	filetype_gzip,
	filetype_bzip2,
	filetype_oftree,
	filetype_aimage,
	filetype_sh,
	filetype_mips_vexmoor,
	filetype_fat,
	filetype_mbr,
	filetype_bmp,
	filetype_png,
	filetype_ext,
	filetype_gpt,
	filetype_max,
};

// How much of a file detection by name looks at.
constexpr size_t FILE_TYPE_SAFE_BUFSIZE = 2048;

struct filetype_name {
	const char *description;
	const char *short_name;
};

extern const filetype_name filetype_str[filetype_max];

[[nodiscard]] filetype file_detect_type(const void *buf, size_t size);
[[nodiscard]] filetype file_detect_partition_table(const void *buf, size_t size);
// sector holds 512 valid bytes; bootsec, when given, receives the first
// partition's start sector of a master boot record (0 otherwise).
[[nodiscard]] filetype is_fat_or_mbr(const unsigned char *sector, unsigned long *bootsec);
// The type of a file or device file, or the negative error of opening it.
[[nodiscard]] int file_name_detect_type(const char *filename);
// The description, or null for values that name no type.
[[nodiscard]] const char *file_type_to_string(int type);

} // namespace vexmoor
