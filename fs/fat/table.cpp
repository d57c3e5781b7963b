// The file allocation table: cluster numbers to sectors, the links of the
// 12-, 16- and 28-bit tables, and the check that a chain does not loop.

#include "ff.h"

namespace vexmoor {

// get_fat's answer when the table could not be read; no entry of any table
// width has this value.
constexpr u32 FAT_READ_FAILED = 0xFFFFFFFF;

static bool valid_cluster(const FATFS *fs, u32 clst)
{
	return clst >= 2 && clst < fs->n_fatent;
}

u32 clust2sect(const FATFS *fs, u32 clst)
{
	if (!valid_cluster(fs, clst))
		return 0;
	return fs->database + (clst - 2) * fs->csize;
}

// The byte at offset `ofs` of the first FAT, through the window.
static FRESULT fat_byte(FATFS *fs, u32 ofs, u8 *out)
{
	if (FRESULT res = move_window(fs, fs->fatbase + ofs / FAT_SECTOR_SIZE); res != FR_OK)
		return res;
	*out = fs->win[ofs % FAT_SECTOR_SIZE];
	return FR_OK;
}

u32 get_fat(FATFS *fs, u32 clst)
{
	if (!valid_cluster(fs, clst))
		return 1;

	switch (fs->fs_type) {
	case FS_FAT12: {
		// 12-bit entries packed in pairs: the two bytes of one may lie in
		// two sectors.
		const u32 ofs = clst + clst / 2;
		u8 lo, hi;
		if (fat_byte(fs, ofs, &lo) != FR_OK || fat_byte(fs, ofs + 1, &hi) != FR_OK)
			return FAT_READ_FAILED;
		const u32 w = lo | hi << 8;
		return clst & 1 ? w >> 4 : w & 0xFFF;
	}
	case FS_FAT16: {
		const u32 ofs = clst * 2;
		if (move_window(fs, fs->fatbase + ofs / FAT_SECTOR_SIZE) != FR_OK)
			return FAT_READ_FAILED;
		return ld_word(fs->win + ofs % FAT_SECTOR_SIZE);
	}
	case FS_FAT32: {
		const u32 ofs = clst * 4;
		if (move_window(fs, fs->fatbase + ofs / FAT_SECTOR_SIZE) != FR_OK)
			return FAT_READ_FAILED;
		return ld_dword(fs->win + ofs % FAT_SECTOR_SIZE) & 0x0FFFFFFF;
	}
	default:
		return 1;
	}
}

// A chain is the sequence x0 = sclust, x(i+1) = get_fat(x(i)). It loops
// when a cluster comes again; what matters is whether that happens among
// the clusters in use (the first `needed`, or all of a directory's chain).
// Brent's method finds the cycle length lam and the index mu of its first
// cluster with a bounded number of steps and no memory; the first repeated
// index is then mu + lam. If the first `needed` clusters hold a repeat, the
// detection happens before index 3 * needed.
FRESULT check_chain(FATFS *fs, u32 sclust, u32 needed)
{
	if (!valid_cluster(fs, sclust))
		return needed ? FR_INT_ERR : FR_OK;

	const u64 limit = 3 * static_cast<u64>(needed) + 2;
	u32 power = 1, lam = 1;
	u32 tortoise = sclust;
	u32 hare = get_fat(fs, sclust);
	u64 index = 1;
	for (;;) {
		if (hare == FAT_READ_FAILED)
			return FR_DISK_ERR;
		if (!valid_cluster(fs, hare))
			// The chain ends (or breaks) here: no loop. A file whose
			// chain is shorter than its size breaks off inside it.
			return needed && index < needed ? FR_INT_ERR : FR_OK;
		if (hare == tortoise)
			break;
		if (needed && index > limit)
			return FR_OK;
		if (power == lam) {
			tortoise = hare;
			power *= 2;
			lam = 0;
		}
		hare = get_fat(fs, hare);
		lam++;
		index++;
	}

	if (!needed)
		return FR_INT_ERR;
	// The start of the cycle: walk two cursors lam apart from the start.
	// Every cluster met so far was valid; a link that is not on a second
	// reading means the table could not be read again.
	u32 a = sclust, b = sclust;
	for (u32 i = 0; i < lam; i++)
		b = get_fat(fs, b);
	u64 mu = 0;
	while (a != b) {
		if (!valid_cluster(fs, a) || !valid_cluster(fs, b) || mu > index)
			return FR_DISK_ERR;
		a = get_fat(fs, a);
		b = get_fat(fs, b);
		mu++;
	}
	return mu + lam < needed ? FR_INT_ERR : FR_OK;
}

} // namespace vexmoor
