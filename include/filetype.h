// The kinds of content the loader recognises by the first bytes of a file
// or device.
#pragma once

namespace vexmoor {

enum filetype : int {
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

// The type of the file or device at filename, or the negative error number
// of opening it.
filetype file_name_detect_type(const char *filename);

} // namespace vexmoor
