// File type detection on a buffer: magic numbers of images, compressed data,
// device trees, partition tables and file systems, tried in a fixed order,
// and on the first bytes of a file named by its path.
// Every value is read byte by byte, so the buffer need not be aligned.

#include "unaligned.h"
#include "filetype.h"

#include "fcntl.h"
#include "fs.h"
#include "malloc.h"
#include "scope_exit.h"
#include "string.h"

namespace vexmoor {

// The short names are what users and scripts have always seen, the
// misspelt "unkown" included.
constinit const filetype_name filetype_str[filetype_max] = {
	[filetype_unknown] = {"unknown", "unkown"},
	[filetype_arm_zimage] = {"arm Linux zImage", "arm-zimage"},
	[filetype_lzo_compressed] = {"lzo compressed", "lzo"},
	[filetype_arm_vexmoor] = {"arm vexmoor image", "arm-vexmoor"},
	[filetype_uimage] = {"U-Boot uImage", "u-boot"},
	[filetype_ubi] = {"UBI image", "ubi"},
	[filetype_jffs2] = {"JFFS2 image", "jffs2"},
	[filetype_gzip] = {"gzip compressed", "gzip"},
	[filetype_bzip2] = {"bzip2 compressed", "bzip2"},
	[filetype_oftree] = {"open firmware flat device tree", "dtb"},
	[filetype_aimage] = {"Android boot image", "android"},
	[filetype_sh] = {"Bourne Shell", "sh"},
	[filetype_mips_vexmoor] = {"MIPS vexmoor image", "mips-vexmoor"},
	[filetype_fat] = {"FAT filesytem", "fat"},
	[filetype_mbr] = {"MBR sector", "mbr"},
	[filetype_bmp] = {"BMP image", "bmp"},
	[filetype_png] = {"PNG image", "png"},
	[filetype_ext] = {"ext filesystem", "ext"},
	[filetype_gpt] = {"GUID Partition Table", "gpt"},
};

namespace {

u16 get_le16(const unsigned char *p)
{
	return static_cast<u16>(p[0] | p[1] << 8);
}

bool starts_with(const unsigned char *p, const char *magic, size_t n)
{
	return !memcmp(p, magic, n);
}

constexpr size_t SECTOR_SIZE = 512;
constexpr u16 MBR_SIGNATURE = 0xaa55;
constexpr size_t MBR_SIGNATURE_OFFSET = 510;
constexpr size_t MBR_TABLE_OFFSET = 446;
constexpr size_t MBR_ENTRY_SIZE = 16;
constexpr size_t MBR_FIRST_START_OFFSET = 454;
constexpr size_t FAT16_TYPE_OFFSET = 0x36;
constexpr size_t FAT32_TYPE_OFFSET = 0x52;
constexpr u8 GPT_PROTECTIVE_TYPE = 0xee;
// The ext superblock starts at byte 1024; its magic is 56 bytes into it.
constexpr size_t EXT_MAGIC_OFFSET = 1024 + 56;
constexpr u16 EXT_MAGIC = 0xef53;
constexpr size_t ZIMAGE_MAGIC_OFFSET = 0x24;

bool is_gpt(const unsigned char *buf, size_t size)
{
	if (size < SECTOR_SIZE + 8 || get_le16(buf + MBR_SIGNATURE_OFFSET) != MBR_SIGNATURE ||
	    !starts_with(buf + SECTOR_SIZE, "EFI PART", 8))
		return false;
	// The protective MBR must hold an entry of type 0xee from sector 1.
	for (size_t i = 0; i < 4; i++) {
		const unsigned char *entry = buf + MBR_TABLE_OFFSET + i * MBR_ENTRY_SIZE;
		if (entry[4] == GPT_PROTECTIVE_TYPE && get_le32(entry + 8) == 1)
			return true;
	}
	return false;
}

} // namespace

filetype is_fat_or_mbr(const unsigned char *sector, unsigned long *bootsec)
{
	if (bootsec)
		*bootsec = 0;
	if (get_le16(sector + MBR_SIGNATURE_OFFSET) != MBR_SIGNATURE)
		return filetype_unknown;
	if (starts_with(sector + FAT16_TYPE_OFFSET, "FAT", 3) ||
	    starts_with(sector + FAT32_TYPE_OFFSET, "FAT", 3))
		return filetype_fat;
	if (bootsec)
		*bootsec = get_le32(sector + MBR_FIRST_START_OFFSET);
	return filetype_mbr;
}

filetype file_detect_partition_table(const void *data, size_t size)
{
	const unsigned char *buf = static_cast<const unsigned char *>(data);

	if (size < SECTOR_SIZE)
		return filetype_unknown;
	if (is_gpt(buf, size))
		return filetype_gpt;
	return is_fat_or_mbr(buf, nullptr);
}

filetype file_detect_type(const void *data, size_t size)
{
	const unsigned char *buf = static_cast<const unsigned char *>(data);

	if (size <= 8)
		return filetype_unknown;
	if (starts_with(buf, "#!/bin/sh", 9))
		return filetype_sh;
	if (size < 32)
		return filetype_unknown;

	const u32 word0 = get_le32(buf);
	if (starts_with(buf, "BM", 2))
		return filetype_bmp;
	if (starts_with(buf, "\x89LZO", 4))
		return filetype_lzo_compressed;
	// The uImage and device tree magics are stored big-endian.
	if (word0 == 0x56190527)
		return filetype_uimage;
	if (word0 == 0x23494255)
		return filetype_ubi;
	if (word0 == 0x20031985)
		return filetype_jffs2;
	if (buf[0] == 0x1f && buf[1] == 0x8b && buf[2] == 0x08)
		return filetype_gzip;
	if (starts_with(buf, "BZh", 3) && buf[3] >= '1' && buf[3] <= '9')
		return filetype_bzip2;
	if (word0 == 0xedfe0dd0)
		return filetype_oftree;
	if (starts_with(buf, "ANDROID!", 8))
		return filetype_aimage;
	if (starts_with(buf, "\x89PNG\r\n\x1a\n", 8))
		return filetype_png;
	if (size < 64)
		return filetype_unknown;
	if (starts_with(buf + 32, "vexmoor", 8))
		return filetype_arm_vexmoor;
	// A little-endian zImage, or the same magic byte-swapped for a
	// big-endian one.
	const u32 zmagic = get_le32(buf + ZIMAGE_MAGIC_OFFSET);
	if (zmagic == 0x016f2818 || zmagic == 0x18286f01)
		return filetype_arm_zimage;
	if (size < SECTOR_SIZE)
		return filetype_unknown;
	if (filetype type = file_detect_partition_table(buf, size); type != filetype_unknown)
		return type;
	if (size < 1536)
		return filetype_unknown;
	if (get_le16(buf + EXT_MAGIC_OFFSET) == EXT_MAGIC)
		return filetype_ext;
	return filetype_unknown;
}

const char *file_type_to_string(int type)
{
	if (type < 0 || type >= filetype_max)
		return nullptr;
	return filetype_str[type].description;
}

int file_name_detect_type(const char *filename)
{
	int fd = open(filename, O_RDONLY);
	if (fd < 0)
		return fd;
	scope_exit close_fd([&] { (void)close(fd); }); // read only: nothing to write back

	unsigned char *buf = static_cast<unsigned char *>(calloc(1, FILE_TYPE_SAFE_BUFSIZE));
	if (!buf)
		return filetype_unknown;
	scope_exit free_buf([&] { free(buf); });

	ssize_t n = read(fd, buf, FILE_TYPE_SAFE_BUFSIZE);
	if (n < 0)
		return filetype_unknown;
	filetype type = file_detect_type(buf, static_cast<size_t>(n));

	// A whole disk: what counts is what its first partition holds.
	if (type == filetype_mbr) {
		unsigned long bootsec;
		(void)is_fat_or_mbr(buf, &bootsec);
		if (lseek(fd, static_cast<loff_t>(bootsec) * SECTOR_SIZE, SEEK_SET) < 0)
			return type;
		if (read(fd, buf, SECTOR_SIZE) != static_cast<ssize_t>(SECTOR_SIZE))
			return type;
		type = is_fat_or_mbr(buf, nullptr);
	}
	return type;
}

} // namespace vexmoor
