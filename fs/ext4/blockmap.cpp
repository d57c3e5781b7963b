// ext2/3/4: which disk block holds a file block, through extent trees
// (ext4) or the direct and indirect block map (ext2, ext3), and how many
// file blocks after it lie the same way (one after another on disk, or all
// in one hole), so that readers step over holes and merge reads in one go.

#include "ext4.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

constexpr size_t EH_MAGIC = 0;
constexpr size_t EH_ENTRIES = 2;
constexpr size_t EH_MAX = 4;
constexpr size_t EH_DEPTH = 6;
constexpr size_t EE_BLOCK = 0;
constexpr size_t EE_LEN = 4;
constexpr size_t EE_START_HI = 6;
constexpr size_t EE_START_LO = 8;
constexpr size_t EI_BLOCK = 0;
constexpr size_t EI_LEAF_LO = 4;
constexpr size_t EI_LEAF_HI = 8;

// One past the last file block: file block numbers are 32-bit.
constexpr u64 FILE_BLOCKS_END = u64{1} << 32;

static int invalid_extent_block()
{
	printf("invalid extent block\n");
	return -EINVAL;
}

static u64 run_length(u64 from, u64 end)
{
	return end - from;
}

// The entry of the node at hdr that covers fileblock: the last whose first
// block is not above it, or null; *next is the first block of the entry
// after it (the end of its range) when there is one.
static const u8 *find_entry(const u8 *hdr, unsigned entries, u32 fileblock, u64 *next)
{
	const u8 *found = nullptr;
	for (unsigned i = 0; i < entries; i++) {
		const u8 *e = hdr + EXT4_EXT_ENTRY_SIZE * (i + 1);
		if (ext_le32(e) > fileblock) {
			if (ext_le32(e) < *next)
				*next = ext_le32(e);
			break;
		}
		found = e;
	}
	return found;
}

static int extent_block(ext2fs_node *node, u32 fileblock, ext4_block_run *run)
{
	ext_filesystem *fs = node->data->fs;

	const u8 *hdr = node->inode.block;
	size_t area = EXT2_BLOCK_AREA;
	unsigned parent_depth = EXT4_EXT_MAX_DEPTH + 1;
	// Where the range of the node looked at ends: the next entry's start
	// at every level above it. The run found never reaches past it, so
	// that each block of the run gives the same answer looked up alone.
	u64 end = FILE_BLOCKS_END;
	for (;;) {
		if (ext_le16(hdr + EH_MAGIC) != EXT4_EXT_MAGIC)
			return invalid_extent_block();
		const unsigned entries = ext_le16(hdr + EH_ENTRIES);
		const unsigned max = ext_le16(hdr + EH_MAX);
		const unsigned depth = ext_le16(hdr + EH_DEPTH);
		// Each level is one less deep than its parent, so the walk ends.
		if (entries > max || max > (area - EXT4_EXT_ENTRY_SIZE) / EXT4_EXT_ENTRY_SIZE ||
		    depth > EXT4_EXT_MAX_DEPTH ||
		    (parent_depth <= EXT4_EXT_MAX_DEPTH && depth + 1 != parent_depth))
			return invalid_extent_block();

		// No entry starts at or before fileblock: the block lies in a
		// hole before the first extent (a sparse file's leading hole).
		const u8 *e = find_entry(hdr, entries, fileblock, &end);
		if (!e) {
			*run = {.block = 0, .count = run_length(fileblock, end)};
			return 0;
		}
		if (!depth) {
			unsigned len = ext_le16(e + EE_LEN);
			// Allocated but not written: reads as zeros.
			bool unwritten = len > EXT4_EXT_INIT_MAX_LEN;
			if (unwritten)
				len -= EXT4_EXT_INIT_MAX_LEN;
			u32 off = fileblock - ext_le32(e + EE_BLOCK);
			u64 start = u64{ext_le16(e + EE_START_HI)} << 32 | ext_le32(e + EE_START_LO);
			if (off >= len) {
				*run = {.block = 0, .count = run_length(fileblock, end)};
				return 0;
			}
			const u64 extent_end = u64{fileblock} + (len - off);
			if (extent_end < end)
				end = extent_end;
			*run = {.block = unwritten || !start ? 0 : start + off,
				.count = run_length(fileblock, end)};
			return 0;
		}
		u64 leaf = u64{ext_le16(e + EI_LEAF_HI)} << 32 | ext_le32(e + EI_LEAF_LO);
		if (!leaf) {
			*run = {.block = 0, .count = run_length(fileblock, end)};
			return 0;
		}
		// Only this node is looked at until the next is read: the
		// cache's copy stays valid that long. A node that cannot be
		// read gives the read's error (the block it leads to is not
		// known, it is no hole).
		int err = 0;
		const u8 *buf = ext4fs_meta_block(fs, leaf, &err);
		if (!buf)
			return err;
		hdr = buf;
		area = fs->blksz;
		parent_depth = depth;
	}
}

// Entry index of the indirect block blkno (read into level's buffer unless
// it is there already) in *entry, and in *zeros how many entries from it on
// are 0 when it is 0.
static int ext4fs_get_indir_block(ext2fs_node *node, ext4fs_indir_block *level, u32 blkno,
				  u64 index, u32 *entry, u64 *zeros)
{
	if (level->blkno != blkno) {
		level->blkno = 0;
		int ret = ext4fs_read_block(node->data->fs, blkno, 0, static_cast<size_t>(level->size),
					    level->data);
		if (ret) {
			printf("** SI ext2fs read block (indir 1)failed. **\n");
			return ret;
		}
		level->blkno = blkno;
	}
	const u64 entries = static_cast<u64>(level->size) / 4;
	*entry = ext_le32(level->data + index * 4);
	*zeros = 0;
	if (!*entry)
		while (index + *zeros < entries && !ext_le32(level->data + (index + *zeros) * 4))
			++*zeros;
	return 0;
}

// File block r of a tree of indirect blocks levels deep below the block
// number root, which covers p^levels blocks.
static int indirect_block(ext2fs_node *node, u32 root, unsigned levels, u64 r, u64 p,
			  ext4_block_run *run)
{
	ext2_data *data = node->data;
	ext4fs_indir_block *buffers[] = {&data->indir1, &data->indir2, &data->indir3};
	u64 span = 1;
	for (unsigned i = 0; i < levels; i++)
		span *= p;
	if (!root) {
		*run = {.block = 0, .count = run_length(r, span)};
		return 0;
	}
	u32 blkno = root;
	for (unsigned level = 0; level < levels; level++) {
		span /= p;
		u32 entry;
		u64 zeros;
		int ret = ext4fs_get_indir_block(node, buffers[level], blkno, r / span % p, &entry,
						 &zeros);
		if (ret)
			return ret;
		if (!entry) {
			// The zero entries from here on are one hole.
			*run = {.block = 0, .count = run_length(r % span, zeros * span)};
			return 0;
		}
		blkno = entry;
	}
	*run = {.block = blkno, .count = 1};
	return 0;
}

static int mapped_block(ext2fs_node *node, u32 fileblock, ext4_block_run *run)
{
	const u64 p = node->data->fs->blksz / 4;
	const u8 *area = node->inode.block;
	u64 r = fileblock;
	if (r < EXT2_NDIR_BLOCKS) {
		*run = {.block = ext_le32(area + r * 4), .count = 1};
		return 0;
	}
	r -= EXT2_NDIR_BLOCKS;
	u64 span = p;
	for (unsigned levels = 1; levels <= 3; levels++, span *= p) {
		if (r < span) {
			const u32 root = ext_le32(area + (EXT2_NDIR_BLOCKS + levels - 1) * 4);
			return indirect_block(node, root, levels, r, p, run);
		}
		r -= span;
	}
	return -EIO;
}

int read_allocated_block(ext2fs_node *node, u32 fileblock, ext4_block_run *run)
{
	int ret = node->inode.flags & EXT4_EXTENTS_FL ? extent_block(node, fileblock, run)
						      : mapped_block(node, fileblock, run);
	// A run never reaches past the last file block.
	if (!ret && u64{fileblock} + run->count > FILE_BLOCKS_END)
		run->count = run_length(fileblock, FILE_BLOCKS_END);
	return ret;
}

} // namespace vexmoor
