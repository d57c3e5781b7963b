// FAT files: opening by path, reading along the cluster chain (whole
// sectors straight into the caller's buffer, partial ones through the
// file's own sector buffer) and seeking.

#include "ff.h"
#include "string.h"

namespace vexmoor {

static FRESULT fail(FIL *fp, FRESULT err)
{
	fp->flag |= FA__ERROR;
	return err;
}

static u32 cluster_bytes(const FATFS *fs)
{
	return static_cast<u32>(fs->csize) * FAT_SECTOR_SIZE;
}

// The clusters the file's size needs must be distinct: a chain that comes
// back to a cluster would hand out the same data twice, or for ever.
static FRESULT check_file_chain(FIL *fp)
{
	if ((fp->flag & FA__CHAIN_OK) || !fp->fsize)
		return FR_OK;
	const u64 bcs = cluster_bytes(fp->fs);
	const u32 needed = static_cast<u32>((fp->fsize + bcs - 1) / bcs);
	if (FRESULT res = check_chain(fp->fs, fp->sclust, needed); res != FR_OK)
		return fail(fp, res);
	fp->flag |= FA__CHAIN_OK;
	return FR_OK;
}

FRESULT f_open(FATFS *fs, FIL *fp, const char *path, u8 mode)
{
	FF_DIR dj{};
	dj.fs = fs;
	if (FRESULT res = follow_path(&dj, path); res != FR_OK)
		return res;
	if (!dj.dir || (dj.dir[DIR_ATTR] & AM_DIR))
		return FR_IS_DIR;
	fp->flag = mode & FA_READ;
	fp->sclust = ld_clust(fs, dj.dir);
	fp->fsize = ld_dword(dj.dir + DIR_SIZE);
	fp->clust = 0;
	fp->fptr = 0;
	fp->dsect = 0;
	fp->fs = fs;
	return FR_OK;
}

FRESULT f_read(FIL *fp, void *buff, u32 btr, u32 *br)
{
	FATFS *fs = fp->fs;
	u8 *out = static_cast<u8 *>(buff);

	*br = 0;
	if (fp->flag & FA__ERROR)
		return FR_INT_ERR;
	if (!(fp->flag & FA_READ))
		return FR_DENIED;
	if (btr > fp->fsize - fp->fptr)
		btr = fp->fsize - fp->fptr;
	if (!btr)
		return FR_OK;
	if (FRESULT res = check_file_chain(fp); res != FR_OK)
		return res;

	while (btr) {
		const u32 in_sector = fp->fptr % FAT_SECTOR_SIZE;
		const u32 csect = (fp->fptr / FAT_SECTOR_SIZE) & (fs->csize - 1u);
		if (!in_sector && !csect) {
			const u32 clst = fp->fptr ? get_fat(fs, fp->clust) : fp->sclust;
			if (clst == 0xFFFFFFFF)
				return fail(fp, FR_DISK_ERR);
			if (clst < 2)
				return fail(fp, FR_INT_ERR);
			fp->clust = clst;
		}
		u32 sect = clust2sect(fs, fp->clust);
		if (!sect)
			return fail(fp, FR_INT_ERR);
		sect += csect;

		u32 done;
		if (!in_sector && btr >= FAT_SECTOR_SIZE) {
			u32 cc = btr / FAT_SECTOR_SIZE;
			if (csect + cc > fs->csize)
				cc = fs->csize - csect;
			if (disk_read(fs, out, sect, cc) != FR_OK)
				return fail(fp, FR_DISK_ERR);
			done = cc * FAT_SECTOR_SIZE;
		} else {
			if (fp->dsect != sect) {
				if (disk_read(fs, fp->buf, sect, 1) != FR_OK) {
					fp->dsect = 0;
					return fail(fp, FR_DISK_ERR);
				}
				fp->dsect = sect;
			}
			done = FAT_SECTOR_SIZE - in_sector;
			if (done > btr)
				done = btr;
			memcpy(out, fp->buf + in_sector, done);
		}
		out += done;
		fp->fptr += done;
		*br += done;
		btr -= done;
	}
	return FR_OK;
}

FRESULT f_lseek(FIL *fp, u32 ofs)
{
	FATFS *fs = fp->fs;

	if (fp->flag & FA__ERROR)
		return FR_INT_ERR;
	if (ofs > fp->fsize)
		ofs = fp->fsize;
	if (!ofs) {
		fp->fptr = 0;
		return FR_OK;
	}
	if (FRESULT res = check_file_chain(fp); res != FR_OK)
		return res;

	// The walk ends at the cluster holding the byte before the position, as
	// a read that arrives there has it: a read at a cluster boundary takes
	// the next link itself.
	const u32 bcs = cluster_bytes(fs);
	const u32 ifptr = fp->fptr;
	u32 clst;
	u32 pos;
	if (ifptr && (ofs - 1) / bcs >= (ifptr - 1) / bcs) {
		pos = (ifptr - 1) / bcs * bcs;
		clst = fp->clust;
	} else {
		pos = 0;
		clst = fp->sclust;
	}
	if (clst < 2 || clst >= fs->n_fatent)
		return fail(fp, FR_INT_ERR);
	u32 left = ofs - pos;
	while (left > bcs) {
		clst = get_fat(fs, clst);
		if (clst == 0xFFFFFFFF)
			return fail(fp, FR_DISK_ERR);
		if (clst < 2 || clst >= fs->n_fatent)
			return fail(fp, FR_INT_ERR);
		left -= bcs;
	}
	fp->clust = clst;
	fp->fptr = ofs;

	if (ofs % FAT_SECTOR_SIZE) {
		const u32 sect = clust2sect(fs, clst) + (left - 1) / FAT_SECTOR_SIZE;
		if (fp->dsect != sect) {
			if (disk_read(fs, fp->buf, sect, 1) != FR_OK) {
				fp->dsect = 0;
				return fail(fp, FR_DISK_ERR);
			}
			fp->dsect = sect;
		}
	}
	return FR_OK;
}

FRESULT f_close(FIL *fp)
{
	fp->fs = nullptr;
	return FR_OK;
}

} // namespace vexmoor
