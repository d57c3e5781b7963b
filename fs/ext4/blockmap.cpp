// ext2/3/4: which disk block holds a file block, through extent trees
// (ext4) or the direct and indirect block map (ext2, ext3).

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

static long long invalid_extent_block()
{
	printf("invalid extent block\n");
	return -EINVAL;
}

// The entry of the node at hdr (area bytes long) that covers fileblock: the
// last whose first block is not above it, or null.
static const u8 *find_entry(const u8 *hdr, unsigned entries, u32 fileblock)
{
	const u8 *found = nullptr;
	for (unsigned i = 0; i < entries; i++) {
		const u8 *e = hdr + EXT4_EXT_ENTRY_SIZE * (i + 1);
		if (ext_le32(e) > fileblock)
			break;
		found = e;
	}
	return found;
}

static long long extent_block(ext2fs_node *node, u32 fileblock)
{
	ext_filesystem *fs = node->data->fs;
	// Most trees live in the inode alone: a block for a child node is
	// taken only when the walk goes below it (every read of a file block
	// maps it here).
	u8 *buf = nullptr;
	scope_exit free_buf([&] { free(buf); });

	const u8 *hdr = node->inode.block;
	size_t area = EXT2_BLOCK_AREA;
	unsigned parent_depth = EXT4_EXT_MAX_DEPTH + 1;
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
		const u8 *e = find_entry(hdr, entries, fileblock);
		if (!e)
			return 0;
		if (!depth) {
			unsigned len = ext_le16(e + EE_LEN);
			// Allocated but not written: reads as zeros.
			bool unwritten = len > EXT4_EXT_INIT_MAX_LEN;
			if (unwritten)
				len -= EXT4_EXT_INIT_MAX_LEN;
			u32 off = fileblock - ext_le32(e + EE_BLOCK);
			u64 start = u64{ext_le16(e + EE_START_HI)} << 32 | ext_le32(e + EE_START_LO);
			if (off >= len || unwritten || !start)
				return 0;
			return static_cast<long long>(start + off);
		}
		u64 leaf = u64{ext_le16(e + EI_LEAF_HI)} << 32 | ext_le32(e + EI_LEAF_LO);
		if (!leaf)
			return 0;
		if (!buf) {
			buf = static_cast<u8 *>(memalign(64, fs->blksz));
			if (!buf)
				return -ENOMEM;
			memset(buf, 0, fs->blksz);
		}
		if (ext4fs_read_block(fs, leaf, 0, fs->blksz, buf))
			return invalid_extent_block();
		hdr = buf;
		area = fs->blksz;
		parent_depth = depth;
	}
}

// Entry index of the indirect block blkno, read into level's buffer unless
// it is there already.
static long long ext4fs_get_indir_block(ext2fs_node *node, ext4fs_indir_block *level, u32 blkno,
					u64 index)
{
	if (!blkno)
		return 0;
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
	return ext_le32(level->data + index * 4);
}

static long long mapped_block(ext2fs_node *node, u32 fileblock)
{
	ext2_data *data = node->data;
	const u64 p = data->fs->blksz / 4;
	u64 r = fileblock;
	if (r < EXT2_NDIR_BLOCKS)
		return ext_le32(node->inode.block + r * 4);
	r -= EXT2_NDIR_BLOCKS;
	const u32 ind = ext_le32(node->inode.block + EXT2_NDIR_BLOCKS * 4);
	const u32 dind = ext_le32(node->inode.block + (EXT2_NDIR_BLOCKS + 1) * 4);
	const u32 tind = ext_le32(node->inode.block + (EXT2_NDIR_BLOCKS + 2) * 4);
	if (r < p)
		return ext4fs_get_indir_block(node, &data->indir1, ind, r);
	r -= p;
	long long b;
	if (r < p * p) {
		b = ext4fs_get_indir_block(node, &data->indir1, dind, r / p);
		if (b <= 0)
			return b;
		return ext4fs_get_indir_block(node, &data->indir2, static_cast<u32>(b), r % p);
	}
	r -= p * p;
	if (r >= p * p * p)
		return -EIO;
	b = ext4fs_get_indir_block(node, &data->indir1, tind, r / (p * p));
	if (b <= 0)
		return b;
	b = ext4fs_get_indir_block(node, &data->indir2, static_cast<u32>(b), (r / p) % p);
	if (b <= 0)
		return b;
	return ext4fs_get_indir_block(node, &data->indir3, static_cast<u32>(b), r % p);
}

long long read_allocated_block(ext2fs_node *node, u32 fileblock)
{
	if (node->inode.flags & EXT4_EXTENTS_FL)
		return extent_block(node, fileblock);
	return mapped_block(node, fileblock);
}

} // namespace vexmoor
