// ext2/3/4, read only: the on-disk fields the driver reads, the records of
// a mount and of a looked-up node, and the operations its files share.
#pragma once

#include "cdev.h"
#include "driver.h"
#include "fs-driver.h"
#include "malloc.h"
#include "scope_exit.h"
#include "types.h"

namespace vexmoor {

// All numbers on disk are little-endian and need not be aligned.
inline u16 ext_le16(const u8 *p)
{
	return static_cast<u16>(p[0] | p[1] << 8);
}

inline u32 ext_le32(const u8 *p)
{
	return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
	       static_cast<u32>(p[3]) << 24;
}

constexpr u16 EXT2_MAGIC = 0xef53;
constexpr int SUPERBLOCK_SECTOR = 2;
// The superblock is one 1024-byte record; the fields used lie in it.
constexpr size_t SUPERBLOCK_SIZE = 1024;
constexpr u32 EXT2_ROOT_INO = 2;
constexpr size_t EXT2_INODE_READ_SIZE = 128;
constexpr size_t EXT2_BLOCK_AREA = 60;
constexpr unsigned EXT2_NDIR_BLOCKS = 12;
// Block sizes from 1 KiB to 64 KiB.
constexpr u32 EXT2_MAX_LOG2_BLOCK_SIZE = 6;

// Incompatible features: a driver that does not know one must not read the
// file system, since the bits change where data is found.
constexpr u32 EXT2_FEATURE_INCOMPAT_COMPRESSION = 0x0001;
constexpr u32 EXT2_FEATURE_INCOMPAT_FILETYPE = 0x0002;
constexpr u32 EXT3_FEATURE_INCOMPAT_RECOVER = 0x0004;
constexpr u32 EXT3_FEATURE_INCOMPAT_JOURNAL_DEV = 0x0008;
constexpr u32 EXT2_FEATURE_INCOMPAT_META_BG = 0x0010;
constexpr u32 EXT4_FEATURE_INCOMPAT_EXTENTS = 0x0040;
constexpr u32 EXT4_FEATURE_INCOMPAT_64BIT = 0x0080;
constexpr u32 EXT4_FEATURE_INCOMPAT_MMP = 0x0100;
constexpr u32 EXT4_FEATURE_INCOMPAT_FLEX_BG = 0x0200;
constexpr u32 EXT4_FEATURE_INCOMPAT_EA_INODE = 0x0400;
constexpr u32 EXT4_FEATURE_INCOMPAT_DIRDATA = 0x1000;
constexpr u32 EXT4_FEATURE_INCOMPAT_CSUM_SEED = 0x2000;
constexpr u32 EXT4_FEATURE_INCOMPAT_LARGEDIR = 0x4000;
constexpr u32 EXT4_FEATURE_INCOMPAT_INLINE_DATA = 0x8000;
constexpr u32 EXT4_FEATURE_INCOMPAT_ENCRYPT = 0x10000;

// What this driver reads correctly: the journal is ignored (a file system
// that needs recovery is read as it stands), indexed directories are read
// linearly, and the rest only places metadata this driver does not use.
constexpr u32 EXT_INCOMPAT_SUPPORTED =
	EXT2_FEATURE_INCOMPAT_FILETYPE | EXT3_FEATURE_INCOMPAT_RECOVER |
	EXT4_FEATURE_INCOMPAT_EXTENTS | EXT4_FEATURE_INCOMPAT_64BIT | EXT4_FEATURE_INCOMPAT_MMP |
	EXT4_FEATURE_INCOMPAT_FLEX_BG | EXT4_FEATURE_INCOMPAT_EA_INODE |
	EXT4_FEATURE_INCOMPAT_CSUM_SEED | EXT4_FEATURE_INCOMPAT_LARGEDIR;

constexpr u32 EXT2_FEATURE_COMPAT_DIR_INDEX = 0x0020;
constexpr u32 EXT4_FEATURE_RO_COMPAT_GDT_CSUM = 0x0010;
constexpr u32 EXT4_FEATURE_RO_COMPAT_METADATA_CSUM = 0x0400;
// Superblock flags: which hashes the indexes were built with.
constexpr u32 EXT2_FLAGS_SIGNED_HASH = 0x0001;
constexpr u32 EXT2_FLAGS_UNSIGNED_HASH = 0x0002;

// Directory hashes; the unsigned variants are the signed ones plus 3.
constexpr unsigned DX_HASH_LEGACY = 0;
constexpr unsigned DX_HASH_HALF_MD4 = 1;
constexpr unsigned DX_HASH_TEA = 2;
constexpr unsigned DX_HASH_LEGACY_UNSIGNED = 3;
constexpr unsigned DX_HASH_HALF_MD4_UNSIGNED = 4;
constexpr unsigned DX_HASH_TEA_UNSIGNED = 5;
// Inode flag: the directory has a hash index.
constexpr u32 EXT2_INDEX_FL = 0x1000;

constexpr u32 EXT2_MIN_DESC_SIZE = 32;
constexpr u32 EXT4_MIN_DESC_SIZE_64BIT = 64;
constexpr u32 EXT4_MAX_DESC_SIZE = 1024;

constexpr u32 EXT4_EXTENTS_FL = 0x80000;
constexpr u16 EXT4_EXT_MAGIC = 0xf30a;
constexpr size_t EXT4_EXT_ENTRY_SIZE = 12;
// Linux never builds a deeper tree; a deeper one is corrupt.
constexpr unsigned EXT4_EXT_MAX_DEPTH = 5;
// An extent longer than this is allocated but not written yet.
constexpr unsigned EXT4_EXT_INIT_MAX_LEN = 32768;

constexpr size_t EXT2_DIRENT_HEAD = 8;
constexpr u8 FILETYPE_REG = 1;
constexpr u8 FILETYPE_DIRECTORY = 2;
constexpr u8 FILETYPE_SYMLINK = 7;
constexpr int FILETYPE_UNKNOWN = 0;
// Links shorter than the block area are stored in it.
constexpr size_t EXT2_FAST_SYMLINK_MAX = 59;

// The superblock fields the driver uses, decoded.
struct ext2_sblock {
	u32 total_inodes;
	u32 total_blocks;
	u32 first_data_block;
	u32 log2_block_size;
	u32 inodes_per_group;
	u16 magic;
	u32 revision_level;
	u16 inode_size;
	u32 feature_compat;
	u32 feature_incompat;
	u32 feature_ro_compat;
	u16 descriptor_size;
	u32 total_blocks_high;
	// Indexed directories: the seed of their hashes, the hash new
	// directories get, and whether the hashes take bytes as unsigned.
	u32 hash_seed[4];
	u8 def_hash_version;
	u32 flags;
};

// The first 128 bytes of an inode record, decoded but for the block area.
struct ext2_inode {
	u16 mode;
	u32 size;
	u32 flags;
	u8 block[EXT2_BLOCK_AREA];
};

struct ext4fs_indir_block {
	int size;
	// The block held in data; 0 while it holds none.
	u32 blkno;
	u8 *data;
};

struct ext2_data;

struct ext_filesystem {
	unsigned blksz;
	unsigned inodesz;
	// Group descriptor record size, and where the table starts.
	unsigned descsz;
	struct cdev *cdev;
	ext2_data *data;
	device_d *dev;
};

struct ext2fs_node {
	ext2_data *data;
	ext2_inode inode;
	u32 ino;
	int inode_read;
};

// One block of the metadata cache (fs/ext4/metacache.cpp), which holds at
// most this many.
constexpr unsigned EXT_META_BLOCKS = 32;
struct ext_meta_block {
	u64 blkno;
	u8 *data;
	// When it was last asked for, by the cache's clock.
	u32 used;
	bool valid;
};

struct ext_meta_cache {
	ext_meta_block blocks[EXT_META_BLOCKS];
	unsigned count;
	unsigned blksz;
	u32 clock;
	// The two blocks asked for last (indices into blocks), looked at
	// first: a walk asks for the same few again and again (an inode
	// lookup for its group descriptor block and its inode table block, a
	// listing for its directory block).
	unsigned recent[2];
	// Where blocks are read ahead in one card read, ahead_max at most,
	// while a walk goes through consecutive blocks (a listing's inodes, a
	// directory's blocks), on their way into the cache.
	u8 *ahead;
	unsigned ahead_max;
	// The block that would go on the walk, and how many blocks the next
	// read ahead takes (doubling while the walk goes on).
	u64 next_seq;
	unsigned window;
	// Lookups served from memory and from the card, for the tests.
	unsigned long hits;
	unsigned long misses;
};

// Names a mount remembers where it found (ext2_data::found).
constexpr unsigned EXT_FOUND_NAMES = 16;

// The directories the last path walk went through from the root (at most
// EXT_WALK_LEVELS, with at most EXT_WALK_PATH bytes of path to them): the
// entry that gave each (inode number, file type, and the place in the
// ring of found names where it was put, or EXT_NOT_FOUND), and where its
// name begins and ends in path.
constexpr unsigned EXT_WALK_LEVELS = 16;
constexpr size_t EXT_WALK_PATH = 512;
constexpr u32 EXT_NOT_FOUND = ~0u;
struct ext_walk_cache {
	char path[EXT_WALK_PATH];
	struct {
		u32 ino;
		u32 found_seq;
		u8 filetype;
		u16 begin;
		u16 end;
	} levels[EXT_WALK_LEVELS];
	unsigned count;
};

struct ext2_data {
	ext2_sblock sblock;
	ext2_inode *inode;
	ext2fs_node diropen;
	ext_filesystem *fs;
	ext4fs_indir_block indir1;
	ext4fs_indir_block indir2;
	ext4fs_indir_block indir3;
	ext_meta_cache meta;
	// Names found in directories lately: the file system does not change
	// under a read-only driver, so a name found once is found the same
	// way again (a path walk looks up every directory on the way, and a
	// stat, an open and a read of one file look it up each).
	struct {
		u32 dir_ino;
		u32 ino;
		// found_next when it was put here.
		u32 seq;
		u8 filetype;
		bool valid;
		char name[256];
	} found[EXT_FOUND_NAMES];
	u32 found_next;
	// The stat, open and read of each name of a listing walk the same
	// directories again: a walk takes those the last one went through
	// where it would find them without a search.
	ext_walk_cache walked;
	// The directory whose damaged hash index was reported last.
	u32 dx_damaged_ino;
	// The entry a listing returned last: looking its name up in the same
	// directory (ls -l does, for each name) takes its inode number from
	// here instead of searching the directory again.
	struct {
		bool valid;
		u32 dir_ino;
		u32 ino;
		u8 filetype;
		char name[256];
	} listed;
};

struct ext4fs_dir {
	ext2fs_node *dirnode;
	u64 fpos;
	DIR dir;
};

// Reads byte_len bytes at sector * 512 + byte_offset of the partition
// (flags as cdev_read takes them).
[[nodiscard]] int ext4fs_devread(ext_filesystem *fs, int sector, u64 byte_offset, size_t byte_len,
				 void *buf, unsigned long flags = 0);
// The same at byte offset within a file system block; -EIO for a block
// beyond the file system.
[[nodiscard]] int ext4fs_read_block(ext_filesystem *fs, u64 block, u64 offset, size_t len,
				    void *buf, unsigned long flags = 0);
// The metadata cache: blocks of the file system read once while in use.
// ext4fs_meta_block gives the cached copy of a whole block (valid until the
// next call), or null with *err set; ext4fs_meta_bytes the len bytes at
// offset of one the same way (-EINVAL when they do not lie in the block).
[[nodiscard]] int ext4fs_meta_init(ext_meta_cache *cache, unsigned blksz);
void ext4fs_meta_free(ext_meta_cache *cache);
[[nodiscard]] const u8 *ext4fs_meta_block(ext_filesystem *fs, u64 block, int *err);
[[nodiscard]] const u8 *ext4fs_meta_bytes(ext_filesystem *fs, u64 block, u64 offset, size_t len,
					  int *err);
// The same for a block of a run that lies one after another on disk up to
// block limit (not included): when the walk goes on from the block looked
// up last, more of the run is read in the same card read.
[[nodiscard]] const u8 *ext4fs_meta_block_run(ext_filesystem *fs, u64 block, u64 limit, int *err);
[[nodiscard]] const u8 *ext4fs_meta_bytes_run(ext_filesystem *fs, u64 block, u64 limit, u64 offset,
					      size_t len, int *err);

[[nodiscard]] int ext4fs_mount(ext_filesystem *fs);
void ext4fs_umount(ext_filesystem *fs);

[[nodiscard]] int ext4fs_read_inode(ext2_data *data, u32 ino, ext2_inode *inode);
// A new node for inode number ino, its inode not read yet.
ext2fs_node *ext4fs_new_node(ext2_data *data, u32 ino);
// The node's inode, read on first use.
[[nodiscard]] int ext4fs_node_inode(ext2fs_node *node);
void ext4fs_free_node(ext2fs_node *node, ext2fs_node *currroot);

// Where a file block lies: block is its disk block (0 for a hole), and the
// count file blocks from it on (at least 1) lie one after another on disk
// from there (or are all in the hole).
struct ext4_block_run {
	u64 block;
	u64 count;
};
// The run of file block fileblock in *run; 0, or the error of reading the
// map (a corrupt map, a failed read): an error is never a block or a hole.
[[nodiscard]] int read_allocated_block(ext2fs_node *node, u32 fileblock, ext4_block_run *run);
[[nodiscard]] int ext4fs_read_file(ext2fs_node *node, u64 pos, size_t len, char *buf);

// One directory entry at byte pos of dir: its inode number, file type and
// name (terminated), and the distance to the next. 0 when an entry was
// read, 1 at the directory's end, or an error for a corrupt entry.
struct ext2_dirent {
	u32 inode;
	u32 direntlen;
	u8 namelen;
	u8 filetype;
	char name[256];
};
[[nodiscard]] int ext4fs_read_dirent(ext2fs_node *dir, u64 pos, ext2_dirent *ent);
// The entry of name (len bytes) in dir, searched through the directory's
// hash index and then through all its entries (dir's inode read first): 0
// with its inode number and file type, -ENOENT when no entry has the name,
// or the error of a corrupt directory or a failed read.
[[nodiscard]] int ext4fs_search_dir(ext2fs_node *dir, const char *name, size_t len, u32 *ino,
				    u8 *filetype);
// The node of the entry found in dir in *node (its inode read only when the
// entry does not give its type), and its type in *ftype.
[[nodiscard]] int ext4fs_entry_node(ext2fs_node *dir, u32 ino, u8 filetype, ext2fs_node *node,
				    int *ftype);
[[nodiscard]] int ext4fs_iterate_dir(ext2fs_node *dir, const char *name, ext2fs_node **fnode,
				     int *ftype);
[[nodiscard]] int ext4fs_find_file(const char *path, ext2fs_node *rootnode, ext2fs_node **foundnode,
				   int *foundtype);
[[nodiscard]] int ext4fs_open(ext2_data *data, const char *filename, ext2fs_node **node);

// The hash of a name (len bytes) by hash version (DX_HASH_*) and seed (all
// zero: the default), its lowest bit clear; -EINVAL for an unknown version.
[[nodiscard]] int ext4fs_dx_hash(unsigned version, const u32 seed[4], const char *name, size_t len,
				 u32 *hash);

// A walk down a directory's hash index (fs/ext4/htree.cpp) to the leaf
// blocks where a name's hash lies: the index blocks on the way (file
// blocks of the directory) and the entry taken in each.
constexpr unsigned EXT4_DX_MAX_LEVELS = 3;
struct ext4_dx_walk {
	u32 hash;
	unsigned levels;
	struct {
		u32 block;
		unsigned at;
		unsigned count;
	} frames[EXT4_DX_MAX_LEVELS];
	// The leaf block (a file block of the directory) to search.
	u32 leaf;
};
// Whether the directory (its inode read) has an index this driver may use.
[[nodiscard]] bool ext4fs_dx_indexed(ext2fs_node *dir);
// The first leaf for name: 0, or -EINVAL for an index that does not hold
// together, or a read error (the caller then searches linearly).
[[nodiscard]] int ext4fs_dx_first(ext2fs_node *dir, const char *name, size_t len,
				  ext4_dx_walk *walk);
// The next leaf that holds the same hash (names whose hashes collide span
// leaves): 0, 1 when there is none, or an error as ext4fs_dx_first.
[[nodiscard]] int ext4fs_dx_next(ext2fs_node *dir, ext4_dx_walk *walk);

// The link text in a new, terminated buffer; null on failure.
char *ext4fs_read_symlink(ext2fs_node *node);

// Registers the file system type (a start-up function).
int ext_init();

} // namespace vexmoor
