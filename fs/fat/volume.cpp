// FAT volumes: finding the boot sector (on the device or in the first
// partition of a master boot record), checking its geometry against the
// device, and the volume's one sector window.

#include "filetype.h"
#include "ff.h"

namespace vexmoor {

// Boot sector fields.
constexpr size_t BPB_BYTS_PER_SEC = 11;
constexpr size_t BPB_SEC_PER_CLUS = 13;
constexpr size_t BPB_RSVD_SEC_CNT = 14;
constexpr size_t BPB_NUM_FATS = 16;
constexpr size_t BPB_ROOT_ENT_CNT = 17;
constexpr size_t BPB_TOT_SEC16 = 19;
constexpr size_t BPB_FAT_SZ16 = 22;
constexpr size_t BPB_TOT_SEC32 = 32;
constexpr size_t BPB_FAT_SZ32 = 36;
constexpr size_t BPB_ROOT_CLUS = 44;

// The sector count of the first entry of a master boot record.
constexpr size_t MBR_FIRST_SIZE = 446 + 12;

// Directory entries in one sector.
constexpr u32 ENTRIES_PER_SECTOR = FAT_SECTOR_SIZE / DIR_ENTRY_SIZE;

FRESULT move_window(FATFS *fs, u32 sector)
{
	if (!sector || sector == fs->winsect)
		return FR_OK;
	if (disk_read(fs, fs->win, sector, 1) != FR_OK) {
		// The window no longer holds what winsect names.
		fs->winsect = 0;
		return FR_DISK_ERR;
	}
	fs->winsect = sector;
	return FR_OK;
}

// The boot sector's values, checked, in 64 bits so that no sum of outside
// numbers wraps; the volume starts at sector `base` and must end by sector
// dev_sectors.
static FRESULT check_geometry(FATFS *fs, u64 base, u64 dev_sectors)
{
	const u8 *bs = fs->win;

	if (ld_word(bs + BPB_BYTS_PER_SEC) != FAT_SECTOR_SIZE)
		return FR_BAD_VOLUME;
	const u8 n_fats = bs[BPB_NUM_FATS];
	if (n_fats != 1 && n_fats != 2)
		return FR_BAD_VOLUME;
	const u8 csize = bs[BPB_SEC_PER_CLUS];
	if (!csize || (csize & (csize - 1)))
		return FR_BAD_VOLUME;
	const u16 n_rootdir = ld_word(bs + BPB_ROOT_ENT_CNT);
	if (n_rootdir % ENTRIES_PER_SECTOR)
		return FR_BAD_VOLUME;
	const u64 reserved = ld_word(bs + BPB_RSVD_SEC_CNT);
	if (!reserved)
		return FR_BAD_VOLUME;

	u64 fasize = ld_word(bs + BPB_FAT_SZ16);
	if (!fasize)
		fasize = ld_dword(bs + BPB_FAT_SZ32);
	u64 total = ld_word(bs + BPB_TOT_SEC16);
	if (!total)
		total = ld_dword(bs + BPB_TOT_SEC32);

	const u64 system = reserved + fasize * n_fats + n_rootdir / ENTRIES_PER_SECTOR;
	if (total < system)
		return FR_BAD_VOLUME;
	// The volume must lie on the device: everything after this counts in
	// 32-bit sector numbers from the device's start.
	if (base + total > dev_sectors || base + total > 0xFFFFFFFFull)
		return FR_BAD_VOLUME;
	const u64 clusters = (total - system) / csize;
	if (!clusters)
		return FR_BAD_VOLUME;

	u8 type;
	if (clusters < FAT12_CLUSTERS_BELOW)
		type = FS_FAT12;
	else if (clusters < FAT16_CLUSTERS_BELOW)
		type = FS_FAT16;
	else
		type = FS_FAT32;

	// Cluster numbers of FAT32 have 28 bits.
	if (clusters + 2 > 0x0FFFFFF7)
		return FR_BAD_VOLUME;
	const u64 n_fatent = clusters + 2;
	u64 needed;
	if (type == FS_FAT32) {
		if (n_rootdir)
			return FR_BAD_VOLUME;
		fs->dirbase = ld_dword(bs + BPB_ROOT_CLUS);
		needed = n_fatent * 4;
	} else {
		if (!n_rootdir)
			return FR_BAD_VOLUME;
		fs->dirbase = static_cast<u32>(base + reserved + fasize * n_fats);
		needed = type == FS_FAT16 ? n_fatent * 2 : n_fatent * 3 / 2 + (n_fatent & 1);
	}
	if (fasize < (needed + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE)
		return FR_BAD_VOLUME;

	fs->csize = csize;
	fs->n_fats = n_fats;
	fs->n_rootdir = n_rootdir;
	fs->n_fatent = static_cast<u32>(n_fatent);
	fs->fsize = static_cast<u32>(fasize);
	fs->fatbase = static_cast<u32>(base + reserved);
	fs->database = static_cast<u32>(base + system);
	fs->fs_type = type;
	return FR_OK;
}

FRESULT f_mount(FATFS *fs)
{
	fs->fs_type = 0;
	fs->winsect = 0;
	fs->wflag = 0;
	fs->fsi_flag = 0;
	// Nothing found on a volume before is known of this one.
	fs->hint.valid = false;
	fs->prefix.levels = 0;
	fs->prefix.found = false;
	dir_index_drop(fs);

	if (disk_read(fs, fs->win, 0, 1) != FR_OK)
		return FR_DISK_ERR;

	unsigned long bootsec = 0;
	u64 end = disk_sectors(fs);
	filetype type = is_fat_or_mbr(fs->win, &bootsec);
	if (type == filetype_mbr) {
		// The volume must also lie inside the partition that holds it.
		const u64 part_end = static_cast<u64>(bootsec) + ld_dword(fs->win + MBR_FIRST_SIZE);
		if (part_end < end)
			end = part_end;
		// A boot sector at sector 0 of a partitioned device is not read
		// again as the window: 0 means "nothing held".
		if (!bootsec || bootsec > 0xFFFFFFFFul)
			return FR_NO_FILESYSTEM;
		if (disk_read(fs, fs->win, static_cast<u32>(bootsec), 1) != FR_OK)
			return FR_DISK_ERR;
		if (is_fat_or_mbr(fs->win, nullptr) != filetype_fat)
			return FR_NO_FILESYSTEM;
	} else if (type != filetype_fat) {
		return FR_NO_FILESYSTEM;
	}

	FRESULT ret = check_geometry(fs, bootsec, end);
	fs->winsect = 0;
	return ret;
}

} // namespace vexmoor
