// The FAT volume layer: mounted volumes, open files and directory positions
// of the FAT12/FAT16/FAT32 on-disk format with long file names, read-only,
// on 512-byte sectors. The glue of fs/fat/fat.cpp fits it to the file calls.
#pragma once

#include <array>

#include "types.h"

namespace vexmoor {

constexpr u32 FAT_SECTOR_SIZE = 512;

// What the volume layer's calls come to. These are no error numbers: the
// glue turns them into those in one place (fat_errno, fs/fat/fat.cpp), so
// that no result of the format's own travels out mixed with them.
enum class FRESULT : u8 {
	FR_OK,
	FR_DISK_ERR,		// the device could not be read
	FR_INT_ERR,		// a broken cluster chain, or a file that failed before
	FR_NO_FILE,		// no such entry (in a walk: the end of the directory)
	FR_NOT_DIR,		// a path goes on below an entry that is no directory
	FR_IS_DIR,		// a directory (or the root) where a file is wanted
	FR_INVALID_NAME,	// a name the format cannot hold, or longer than 255
	FR_EMPTY_NAME,		// a path segment of nothing but dots and blanks
	FR_DENIED,		// a read of a file not opened for reading
	FR_NO_FILESYSTEM,	// no FAT boot sector where one must be
	FR_BAD_VOLUME,		// boot sector values that do not fit together or the device
};
using enum FRESULT;

// The error number a result stands for (0 for FR_OK).
[[nodiscard]] int fat_errno(FRESULT res);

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
	// (ls -l looks up each name it lists) tries the name there first,
	// then the directory's index.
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
[[nodiscard]] FRESULT f_mount(FATFS *fs);
[[nodiscard]] FRESULT move_window(FATFS *fs, u32 sector);

// The FAT (fs/fat/table.cpp).
u32 clust2sect(const FATFS *fs, u32 clst);
u32 get_fat(FATFS *fs, u32 clst);
// Whether the chain from sclust is free of loops over its first `needed`
// clusters (all of it when needed is 0): FR_OK, FR_INT_ERR or FR_DISK_ERR.
[[nodiscard]] FRESULT check_chain(FATFS *fs, u32 sclust, u32 needed);

// Directories and names (fs/fat/dir.cpp).
[[nodiscard]] FRESULT follow_path(FF_DIR *dj, const char *path);
[[nodiscard]] FRESULT dir_sdi(FF_DIR *dj);
[[nodiscard]] FRESULT dir_next(FF_DIR *dj);
// Places dj at entry `index` of cluster clust (0: the static root) of its
// directory; false when there is no such place.
bool dir_seek(FF_DIR *dj, u32 clust, u16 index);
// One step of a directory walk that collects names: *ord and *sum carry the
// long-name sequence from entry to entry (start with 0xFF), the long name
// goes to lfn (LFN_BUF_UNITS units). *kind becomes STEP_SHORT at a short
// entry that is no volume label (with *has_lfn when its long name is
// complete in lfn), STEP_LFN_START at the first entry of a long-name
// sequence, STEP_OTHER at any other; FR_NO_FILE at the end of the directory.
enum class dir_step : u8 { STEP_OTHER, STEP_LFN_START, STEP_SHORT };
[[nodiscard]] FRESULT dir_step_name(FF_DIR *dj, u8 *ord, u8 *sum, u16 *lfn, bool *has_lfn,
				    dir_step *kind);
// The 8.3 name a listing shows for a short entry (at most 12 characters and
// a terminator) into out, which holds 13 bytes; returns its length.
size_t shown_name(const u8 *dir, char *out);

// Directory indexes (fs/fat/index.cpp). dir_index_find looks the segment
// in LfnBuf (seg_len characters, hash h) up in the index of dj->sclust,
// making it first: true when found (dj at the entry), false when the index
// does not have it or none could be made. dir_index_drop frees every index.
u32 name_hash(const u16 *name, size_t len);
[[nodiscard]] bool dir_index_find(FF_DIR *dj, size_t seg_len, u32 h);
void dir_index_drop(FATFS *fs);
// The match of the segment against the name that starts at dj's entry,
// looking at that name only (fs/fat/dir.cpp): FR_OK or why not.
[[nodiscard]] FRESULT dir_match_one(FF_DIR *dj, size_t seg_len);
u32 ld_clust(const FATFS *fs, const u8 *dir);
[[nodiscard]] FRESULT f_opendir(FATFS *fs, FF_DIR *dj, const char *path);
[[nodiscard]] FRESULT f_readdir(FF_DIR *dj, FILINFO *fno);
[[nodiscard]] FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno);

// The last lookup's path (fs/fat/prefix.cpp). prefix_levels: how many of
// its levels the path starts with; last_found: dj at the entry found for the
// same path last time, when it still reads; prefix_resume: dj->sclust at the
// deepest of those levels a segment follows, returning the bytes of the path
// it covers; prefix_push: the first `end` bytes of path name the directory
// sclust; remember_found: the whole path names dj's entry.
inline bool is_separator(unsigned char c)
{
	return c == '/' || c == '\\';
}
unsigned prefix_levels(const path_prefix &pp, const char *path);
bool last_found(FATFS *fs, const char *path, unsigned levels, FF_DIR *dj);
size_t prefix_resume(FATFS *fs, const char *path, unsigned levels, FF_DIR *dj);
void prefix_push(FATFS *fs, const char *path, size_t end, u32 sclust);
void remember_found(FATFS *fs, const char *path, const FF_DIR *dj);

// Files (fs/fat/file.cpp).
[[nodiscard]] FRESULT f_open(FATFS *fs, FIL *fp, const char *path, u8 mode);
[[nodiscard]] FRESULT f_read(FIL *fp, void *buff, u32 btr, u32 *br);
[[nodiscard]] FRESULT f_lseek(FIL *fp, u32 ofs);
FRESULT f_close(FIL *fp);

// What the glue provides: whole sectors of the backing device (FR_OK or
// FR_DISK_ERR).
[[nodiscard]] FRESULT disk_read(FATFS *fs, u8 *buf, u32 sector, u32 count);
// The size of the mounted device in whole sectors.
u64 disk_sectors(FATFS *fs);

// A name character from a path byte (dir 1) or back (dir 0): the loader's
// names are ASCII, and 0x80 passes as it is; every other byte above is "?",
// which no name holds. The tables of path bytes are made from it.
constexpr u16 ff_convert(u16 src, unsigned int dir)
{
	return src <= 0x80 ? src : '?';
}

// A name character in upper case as names are compared: ASCII letters
// folded (as toupper does), 0x80 as it is, and anything above as "?". One
// look-up: every character of every name compared or hashed comes here.
inline constexpr std::array<u8, 0x81> ff_upper = [] {
	std::array<u8, 0x81> t{};
	for (unsigned c = 0; c < t.size(); c++)
		t[c] = static_cast<u8>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
	return t;
}();

inline u16 ff_wtoupper(u16 chr)
{
	return chr > 0x80 ? u16{'?'} : ff_upper[chr];
}

} // namespace vexmoor
