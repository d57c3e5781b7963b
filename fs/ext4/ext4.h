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
	u32 feature_incompat;
	u16 descriptor_size;
	u32 total_blocks_high;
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
	// Lookups served from memory and from the card, for the tests.
	unsigned long hits;
	unsigned long misses;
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
// next call), or null with *err set; ext4fs_meta_read copies a part of one.
[[nodiscard]] int ext4fs_meta_init(ext_meta_cache *cache, unsigned blksz);
void ext4fs_meta_free(ext_meta_cache *cache);
[[nodiscard]] const u8 *ext4fs_meta_block(ext_filesystem *fs, u64 block, int *err);
[[nodiscard]] int ext4fs_meta_read(ext_filesystem *fs, u64 block, u64 offset, size_t len, void *buf);

[[nodiscard]] int ext4fs_mount(ext_filesystem *fs);
void ext4fs_umount(ext_filesystem *fs);

[[nodiscard]] int ext4fs_read_inode(ext2_data *data, u32 ino, ext2_inode *inode);
// A new node for inode number ino, its inode not read yet.
ext2fs_node *ext4fs_new_node(ext2_data *data, u32 ino);
// The node's inode, read on first use.
[[nodiscard]] int ext4fs_node_inode(ext2fs_node *node);
void ext4fs_free_node(ext2fs_node *node, ext2fs_node *currroot);

// The disk block of file block fileblock, 0 for a hole, or an error.
[[nodiscard]] long long read_allocated_block(ext2fs_node *node, u32 fileblock);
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
[[nodiscard]] int ext4fs_iterate_dir(ext2fs_node *dir, const char *name, ext2fs_node **fnode,
				     int *ftype);
[[nodiscard]] int ext4fs_find_file(const char *path, ext2fs_node *rootnode, ext2fs_node **foundnode,
				   int *foundtype);
[[nodiscard]] int ext4fs_open(ext2_data *data, const char *filename, ext2fs_node **node);

// The link text in a new, terminated buffer; null on failure.
char *ext4fs_read_symlink(ext2fs_node *node);

// Registers the file system type (a start-up function).
int ext_init();

} // namespace vexmoor
