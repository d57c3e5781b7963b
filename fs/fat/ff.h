// The FAT volume layer: mounted volumes, open files and directory positions
// of the FAT12/FAT16/FAT32 on-disk format with long file names, read-only,
// on 512-byte sectors. The glue of fs/fat/fat.cpp fits it to the file calls.
#pragma once

#include "types.h"

namespace vexmoor {

constexpr u32 FAT_SECTOR_SIZE = 512;
// The value of an internal consistency error: a broken cluster chain or a
// file marked as failed.
constexpr int FR_INT_ERR = -512;
// Names with characters the format does not keep, or too long.
constexpr int FR_INVALID_NAME = -36;

constexpr u8 FS_FAT12 = 1;
constexpr u8 FS_FAT16 = 2;
constexpr u8 FS_FAT32 = 3;

// The format's limits on the cluster count of FAT12 and FAT16 volumes: a
// volume with fewer clusters than these is of that type.
constexpr u32 FAT12_CLUSTERS_BELOW = 4085;
constexpr u32 FAT16_CLUSTERS_BELOW = 65525;

// Directory entry fields and values.
constexpr size_t DIR_NAME = 0;
constexpr size_t DIR_ATTR = 11;
constexpr size_t DIR_NTRES = 12;
constexpr size_t DIR_CLUST_HI = 20;
constexpr size_t DIR_TIME = 22;
constexpr size_t DIR_DATE = 24;
constexpr size_t DIR_CLUST_LO = 26;
constexpr size_t DIR_SIZE = 28;
constexpr size_t DIR_ENTRY_SIZE = 32;
constexpr size_t LDIR_CHKSUM = 13;

constexpr u8 AM_VOL = 0x08;
constexpr u8 AM_DIR = 0x10;
constexpr u8 AM_LFN = 0x0F;
constexpr u8 AM_MASK = 0x3F;
// Case flags of a short entry: body or extension stored in lower case.
constexpr u8 NS_BODY_LOWER = 0x08;
constexpr u8 NS_EXT_LOWER = 0x10;

constexpr u8 DDE = 0xE5;
constexpr u8 LLE = 0x40;

// Long names: at most 255 characters, 13 to an entry, so at most 20
// entries; the buffer holds the name and its terminator.
constexpr size_t LFN_MAX = 255;
constexpr size_t LFN_CHARS_PER_ENTRY = 13;
constexpr u8 LFN_MAX_ORDER = (LFN_MAX + LFN_CHARS_PER_ENTRY - 1) / LFN_CHARS_PER_ENTRY;
constexpr size_t LFN_BUF_UNITS = 256;

// FIL.flag bits.
constexpr u8 FA_READ = 0x01;
// The file's cluster chain has been checked for loops.
constexpr u8 FA__CHAIN_OK = 0x40;
constexpr u8 FA__ERROR = 0x80;

// Where the names of a directory start, by the hash of their upper-case
// form (see fs/fat/index.cpp): a key is the first entry of a name, its
// long-name sequence or its short entry.
struct dir_index_key {
	u32 hash;
	u32 clust;	// the cluster holding the entry; 0 in the static root
	u16 index;	// the entry's number in the directory
};

struct dir_index {
	enum : u8 { UNUSED, INDEXED, NOT_INDEXED } state;
	dir_index_key *keys;	// sorted by hash, then by index
	u32 count;
	u32 sclust;	// the directory's first cluster, 0 for the root
	u32 used;	// when it was last used, for eviction
};

// Directories indexed at a time, and the keys of all of them together (12
// bytes each: a directory of 10,000 long names takes 20,000).
constexpr unsigned DIR_INDEXES = 8;
constexpr u32 DIR_INDEX_KEYS_MAX = 32768;

// The directories of the last path looked up: a lookup whose path starts
// with the same components goes on from the deepest one instead of
// searching each directory on the way again.
constexpr unsigned PREFIX_LEVELS = 16;
constexpr unsigned PREFIX_TEXT = 512;

struct path_prefix {
	// The entry the whole path named (the core looks a path up for stat
	// and again for the call itself).
	bool found;
	u16 found_len;
	u16 found_index;
	u32 found_clust;
	u32 found_sclust;
	u8 levels;
	u16 ends[PREFIX_LEVELS];	// bytes of text up to and with the level's separators
	u32 sclust[PREFIX_LEVELS];	// the directory that level names
	char text[PREFIX_TEXT];
};

struct FATFS {
	u8 fs_type;
	u8 drv;
	u8 csize;
	u8 n_fats;
	u8 wflag;
	u8 fsi_flag;
	u16 n_rootdir;
	u32 n_fatent;
	u32 fsize;
	u32 fatbase;
	u32 dirbase;
	u32 database;
	u32 winsect;
	u8 win[FAT_SECTOR_SIZE];
	void *userdata;
	// Where the listing found its last entry: a lookup in that directory
	// (ls -l looks up each name it lists) starts there, not at entry 0.
	struct {
		bool valid;
		u32 sclust;
		u32 clust;
		u32 sect;
		u16 index;
	} hint;
	dir_index indexes[DIR_INDEXES];
	u32 index_keys;		// keys held by all indexes
	u32 index_clock;
	path_prefix prefix;
	// Entries looked at by lookups, for the tests.
	unsigned long lookup_entries;
};

struct FIL {
	FATFS *fs;
	u8 flag;
	u8 pad1;
	u32 fptr;
	u32 fsize;
	u32 sclust;
	u32 clust;
	u32 dsect;
	u8 buf[FAT_SECTOR_SIZE];
};

struct FF_DIR {
	FATFS *fs;
	u16 index;
	u32 sclust;
	u32 clust;
	u32 sect;
	u8 *dir;
	u8 *fn;
	u16 *lfn;
	u16 lfn_idx;
};

struct FILINFO {
	u32 fsize;
	u16 fdate;
	u16 ftime;
	u8 fattrib;
	char fname[13];
	char *lfname;
	u32 lfsize;
	// The entry's first cluster: what tells two directories apart.
	u32 fclust;
};

struct cdev;

// One mount of the "fat" type, in the mount device's priv.
struct fat_priv {
	struct cdev *cdev;
	FATFS fat;
};

// The one long-name buffer, shared by all volumes and operations.
extern u16 LfnBuf[LFN_BUF_UNITS];
// Byte offsets of the 13 name characters in a long-name entry.
extern const u8 LfnOfs[LFN_CHARS_PER_ENTRY];

inline u16 ld_word(const u8 *p)
{
	return static_cast<u16>(p[0] | p[1] << 8);
}

inline u32 ld_dword(const u8 *p)
{
	return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24;
}

// Volume and sector window (fs/fat/volume.cpp).
[[nodiscard]] int f_mount(FATFS *fs);
[[nodiscard]] int move_window(FATFS *fs, u32 sector);

// The FAT (fs/fat/table.cpp).
u32 clust2sect(const FATFS *fs, u32 clst);
u32 get_fat(FATFS *fs, u32 clst);
// Whether the chain from sclust is free of loops over its first `needed`
// clusters (all of it when needed is 0): 0, FR_INT_ERR or -EIO.
[[nodiscard]] int check_chain(FATFS *fs, u32 sclust, u32 needed);

// Directories and names (fs/fat/dir.cpp).
[[nodiscard]] int follow_path(FF_DIR *dj, const char *path);
[[nodiscard]] int dir_sdi(FF_DIR *dj);
[[nodiscard]] int dir_next(FF_DIR *dj);
// Places dj at entry `index` of cluster clust (0: the static root) of its
// directory; false when there is no such place.
bool dir_seek(FF_DIR *dj, u32 clust, u16 index);
// One step of a directory walk that collects names: *ord and *sum carry the
// long-name sequence from entry to entry (start with 0xFF), the long name
// goes to lfn (LFN_BUF_UNITS units). Returns 1 at a short entry that is no
// volume label (with *has_lfn when its long name is complete in lfn), 0 at
// any other entry, -ENOENT at the end of the directory.
int dir_step_name(FF_DIR *dj, u8 *ord, u8 *sum, u16 *lfn, bool *has_lfn);
// The 8.3 name a listing shows for a short entry (at most 12 characters and
// a terminator); returns its length.
size_t shown_name(const u8 *dir, char *out);

// Directory indexes (fs/fat/index.cpp). dir_index_find looks the segment
// in LfnBuf (seg_len characters, hash h) up in the index of dj->sclust,
// making it first: 0 found (dj at the entry), -ENOENT when the index does not
// have it or none could be made. dir_index_drop frees every index.
u32 name_hash(const u16 *name, size_t len);
[[nodiscard]] int dir_index_find(FF_DIR *dj, size_t seg_len, u32 h);
void dir_index_drop(FATFS *fs);
// The match of the segment against the name that starts at dj's entry,
// looking at that name only (fs/fat/dir.cpp): 0 or -ENOENT.
[[nodiscard]] int dir_match_one(FF_DIR *dj, size_t seg_len);
u32 ld_clust(const FATFS *fs, const u8 *dir);
[[nodiscard]] int f_opendir(FATFS *fs, FF_DIR *dj, const char *path);
[[nodiscard]] int f_readdir(FF_DIR *dj, FILINFO *fno);
[[nodiscard]] int f_stat(FATFS *fs, const char *path, FILINFO *fno);

// Files (fs/fat/file.cpp).
[[nodiscard]] int f_open(FATFS *fs, FIL *fp, const char *path, u8 mode);
[[nodiscard]] int f_read(FIL *fp, void *buff, u32 btr, u32 *br);
[[nodiscard]] int f_lseek(FIL *fp, u32 ofs);
int f_close(FIL *fp);

// What the glue provides: whole sectors of the backing device, and the
// character conversions of names.
[[nodiscard]] int disk_read(FATFS *fs, u8 *buf, u32 sector, u32 count);
// The size of the mounted device in whole sectors.
u64 disk_sectors(FATFS *fs);
u16 ff_convert(u16 src, unsigned int dir);
u16 ff_wtoupper(u16 chr);

} // namespace vexmoor
