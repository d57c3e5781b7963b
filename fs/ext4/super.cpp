// ext2/3/4: reads from the partition, and the superblock that a mount checks
// before anything else is trusted.

#include "ext4.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

#include <bit>
#include <limits>

namespace vexmoor {

// Mounting goes from raw bytes to checked geometry to a usable root directory: the superblock is
// decoded into host values, its features and numbers are checked, then the buffers and metadata
// cache are set up and the root inode is read through them. Block reads are bounded by the block
// count kept from that superblock, so they work only once fs->data and fs->blksz are set. Until
// then the mount reads by sector. Unmounting releases everything the mount allocated.
constexpr size_t SECTOR_SIZE = 512;

// Superblock field offsets.
constexpr size_t SB_TOTAL_INODES = 0;
constexpr size_t SB_TOTAL_BLOCKS = 4;
constexpr size_t SB_FIRST_DATA_BLOCK = 20;
constexpr size_t SB_LOG2_BLOCK_SIZE = 24;
constexpr size_t SB_INODES_PER_GROUP = 40;
constexpr size_t SB_MAGIC = 56;
constexpr size_t SB_REVISION_LEVEL = 76;
constexpr size_t SB_INODE_SIZE = 88;
constexpr size_t SB_FEATURE_COMPAT = 92;
constexpr size_t SB_FEATURE_INCOMPAT = 96;
constexpr size_t SB_FEATURE_RO_COMPAT = 100;
constexpr size_t SB_HASH_SEED = 236;
constexpr size_t SB_DEF_HASH_VERSION = 252;
constexpr size_t SB_FLAGS = 352;
constexpr size_t SB_DESC_SIZE = 254;
// Upper half of the block count, looked at only when the 64-bit feature is set.
constexpr size_t SB_TOTAL_BLOCKS_HIGH = 336;

struct feature_name {
	u32 bit;
	const char *name;
};

// The incompatible features this driver refuses, by their mke2fs names.
constexpr feature_name refused_features[] = {
	{.bit = EXT2_FEATURE_INCOMPAT_COMPRESSION, .name = "compression"},
	{.bit = EXT3_FEATURE_INCOMPAT_JOURNAL_DEV, .name = "journal_dev"},
	{.bit = EXT2_FEATURE_INCOMPAT_META_BG, .name = "meta_bg"},
	{.bit = EXT4_FEATURE_INCOMPAT_DIRDATA, .name = "dirdata"},
	{.bit = EXT4_FEATURE_INCOMPAT_INLINE_DATA, .name = "inline_data"},
	{.bit = EXT4_FEATURE_INCOMPAT_ENCRYPT, .name = "encrypt"},
};

int ext4fs_devread(ext_filesystem *fs, int sector, u64 byte_offset, size_t byte_len, void *buf,
		   unsigned long flags)
{
	// The sector is widened before multiplying: sector 8388608 is already byte 2^32, more than a
	// 32-bit product holds.
	loff_t pos = static_cast<loff_t>(sector) * SECTOR_SIZE + static_cast<loff_t>(byte_offset);
	ssize_t ret = cdev_read(fs->cdev, buf, byte_len, pos, flags);
	// A read that ends early (the partition is shorter than the file
	// system says) would leave the buffer's tail unset.
	if (ret >= 0 && static_cast<size_t>(ret) != byte_len)
		ret = -EIO;
	if (ret < 0) {
		dev_printf(fs->dev, "read error at sector %d: %s\n", sector,
			   strerror(static_cast<int>(-ret)));
		return static_cast<int>(ret);
	}
	return 0;
}

// Turns a block and a byte offset, which may exceed one block, into a sector read. With 4 KiB
// blocks, block 3 and offset 1000 give sector 25 and byte 488 within it.
int ext4fs_read_block(ext_filesystem *fs, u64 block, u64 offset, size_t len, void *buf,
		      unsigned long flags)
{
	const u64 total = fs->data->sblock.total_blocks;
	const u64 sectors_per_block = fs->blksz / SECTOR_SIZE;
	// Sectors are signed 32-bit numbers.
	const u64 max_sector = static_cast<u64>(std::numeric_limits<int>::max());
	// The last block touched: with 1 KiB blocks, block 10, offset 1000 and length 100 end in block
	// 11. For a zero length this may wrap, but the value is then not used.
	u64 last = block + (offset + len - 1) / fs->blksz;
	if (!len)
		return 0;
	// The test of last against block catches a sum that wrapped. At 4 KiB blocks the sector limit
	// allows block 268435455 and refuses the next one.
	if (block >= total || last >= total || last < block ||
	    block * sectors_per_block + offset / SECTOR_SIZE > max_sector) {
		dev_printf(fs->dev, "block %llu beyond the file system\n",
			   static_cast<unsigned long long>(block));
		return -EIO;
	}
	return ext4fs_devread(fs, static_cast<int>(block * sectors_per_block + offset / SECTOR_SIZE),
			      offset % SECTOR_SIZE, len, buf, flags);
}

// Copies the fields out without judging them, so the caller can free raw at once and must check
// the magic before using the rest.
static void decode_sblock(const u8 *raw, ext2_sblock *sb)
{
	sb->total_inodes = ext_le32(raw + SB_TOTAL_INODES);
	sb->total_blocks = ext_le32(raw + SB_TOTAL_BLOCKS);
	sb->first_data_block = ext_le32(raw + SB_FIRST_DATA_BLOCK);
	sb->log2_block_size = ext_le32(raw + SB_LOG2_BLOCK_SIZE);
	sb->inodes_per_group = ext_le32(raw + SB_INODES_PER_GROUP);
	sb->magic = ext_le16(raw + SB_MAGIC);
	sb->revision_level = ext_le32(raw + SB_REVISION_LEVEL);
	sb->inode_size = ext_le16(raw + SB_INODE_SIZE);
	sb->feature_compat = ext_le32(raw + SB_FEATURE_COMPAT);
	sb->feature_incompat = ext_le32(raw + SB_FEATURE_INCOMPAT);
	sb->feature_ro_compat = ext_le32(raw + SB_FEATURE_RO_COMPAT);
	for (int i = 0; i < 4; i++)
		sb->hash_seed[i] = ext_le32(raw + SB_HASH_SEED + 4 * i);
	sb->def_hash_version = raw[SB_DEF_HASH_VERSION];
	sb->flags = ext_le32(raw + SB_FLAGS);
	sb->descriptor_size = ext_le16(raw + SB_DESC_SIZE);
	sb->total_blocks_high = ext_le32(raw + SB_TOTAL_BLOCKS_HIGH);
}

// Features that change how data is found and are not read here: refusing
// the mount is better than handing out wrong data.
static int check_features(ext_filesystem *fs, const ext2_sblock &sb)
{
	u32 unknown = sb.feature_incompat & ~EXT_INCOMPAT_SUPPORTED;
	if (!unknown)
		return 0;
	for (const feature_name &f : refused_features)
		if (unknown & f.bit) {
			dev_printf(fs->dev, "unsupported feature: %s\n", f.name);
			// A bit reported by name is cleared, so that the hexadecimal message lists only those
			// without one. The mount is refused either way.
			unknown &= ~f.bit;
		}
	if (unknown)
		dev_printf(fs->dev, "unsupported incompatible features 0x%x\n", unknown);
	return -EINVAL;
}

// The numbers every later calculation divides by, shifts by or scales with.
static int check_geometry(ext_filesystem *fs, const ext2_sblock &sb)
{
	// This comes first because the shift below, and the one in ext4fs_mount, rely on a bounded
	// value; a shift of 2 gives 4096-byte blocks.
	if (sb.log2_block_size > EXT2_MAX_LOG2_BLOCK_SIZE) {
		dev_printf(fs->dev, "invalid block size shift %u\n", sb.log2_block_size);
		return -EINVAL;
	}
	const unsigned blksz = 1024u << sb.log2_block_size;
	// A power of two no larger than a block divides it evenly: no inode straddles two blocks, and
	// ext4fs_read_inode never divides by zero inodes per block.
	if (fs->inodesz < EXT2_INODE_READ_SIZE || fs->inodesz > blksz ||
	    !std::has_single_bit(fs->inodesz)) {
		dev_printf(fs->dev, "invalid inode size %u\n", fs->inodesz);
		return -EINVAL;
	}
	// A group's inode bitmap is one block.
	if (!sb.inodes_per_group || sb.inodes_per_group > blksz * 8u || !sb.total_inodes) {
		dev_printf(fs->dev, "invalid inode count %u, %u per group\n", sb.total_inodes,
			   sb.inodes_per_group);
		return -EINVAL;
	}
	// Also refuses a block count of zero.
	if (sb.first_data_block >= sb.total_blocks) {
		dev_printf(fs->dev, "invalid first data block %u of %u\n", sb.first_data_block,
			   sb.total_blocks);
		return -EINVAL;
	}
	fs->descsz = EXT2_MIN_DESC_SIZE;
	if (sb.feature_incompat & EXT4_FEATURE_INCOMPAT_64BIT) {
		// Block reads are bounded by the low half alone, so the high half must be zero.
		if (sb.total_blocks_high) {
			dev_printf(fs->dev, "more than 2^32 blocks are not supported\n");
			return -EINVAL;
		}
		unsigned d = sb.descriptor_size;
		// As with inodes, descriptors must fill a block evenly, since a lookup reads each one from
		// a single block.
		if (d < EXT4_MIN_DESC_SIZE_64BIT || d > EXT4_MAX_DESC_SIZE || d > blksz ||
		    !std::has_single_bit(d)) {
			dev_printf(fs->dev, "invalid group descriptor size %u\n", d);
			return -EINVAL;
		}
		fs->descsz = d;
	}
	return 0;
}

// Works on a partly built mount too: the structure starts zeroed, so buffers not yet allocated are
// null and the cache's block count is zero.
static void free_data(ext2_data *data)
{
	ext4fs_meta_free(&data->meta);
	free(data->indir1.data);
	free(data->indir2.data);
	free(data->indir3.data);
	free(data);
}

int ext4fs_mount(ext_filesystem *fs)
{
	ext2_data *data = static_cast<ext2_data *>(memalign(64, sizeof(ext2_data)));
	if (!data)
		return -ENOMEM;
	memset(data, 0, sizeof(*data));
	// Each return before the release below frees data. Once fs->data points to it, an error path
	// must also clear that pointer, or it would dangle.
	scope_exit free_on_error([&] { free_data(data); });

	u8 *raw = static_cast<u8 *>(malloc(SUPERBLOCK_SIZE));
	if (!raw)
		return -ENOMEM;
	// Read by sector, since ext4fs_read_block needs the block size and count that this very read
	// supplies.
	int ret = ext4fs_devread(fs, SUPERBLOCK_SECTOR, 0, SUPERBLOCK_SIZE, raw);
	if (!ret)
		decode_sblock(raw, &data->sblock);
	free(raw);
	if (ret)
		return ret;

	const ext2_sblock &sb = data->sblock;
	if (sb.magic != EXT2_MAGIC)
		return -EINVAL;

	// Revision 0 has no inode size field to go by, so the fixed size is used.
	fs->inodesz = sb.revision_level ? sb.inode_size : EXT2_INODE_READ_SIZE;
	dev_printf(fs->dev, "EXT2 rev %d, inode_size %d\n", static_cast<int>(sb.revision_level),
		   static_cast<int>(fs->inodesz));
	ret = check_features(fs, sb);
	if (!ret)
		ret = check_geometry(fs, sb);
	if (ret)
		return ret;

	data->diropen.ino = EXT2_ROOT_INO;
	// Set ahead of the read at the end of the mount, which fails as a whole if that read does.
	// Later ext4fs_node_inode calls on the root return at once.
	data->diropen.inode_read = 1;
	data->diropen.data = data;
	data->inode = &data->diropen.inode;
	data->fs = fs;
	// The inode read below reaches the block count and the metadata cache through fs->data, so
	// this and the block size must be set first.
	fs->data = data;
	fs->blksz = 1024u << sb.log2_block_size;

	ext4fs_indir_block *levels[] = {&data->indir1, &data->indir2, &data->indir3};
	for (ext4fs_indir_block *b : levels) {
		b->data = static_cast<u8 *>(malloc(fs->blksz));
		if (!b->data) {
			fs->data = nullptr;
			return -ENOMEM;
		}
		b->size = static_cast<int>(fs->blksz);
	}
	// On failure the cache has already freed its own blocks and cleared its pointers, so free_data
	// can go over it again.
	if (ext4fs_meta_init(&data->meta, fs->blksz)) {
		fs->data = nullptr;
		return -ENOMEM;
	}

	ret = ext4fs_read_inode(data, EXT2_ROOT_INO, &data->diropen.inode);
	if (ret) {
		fs->data = nullptr;
		return ret;
	}
	// From here fs owns data, until ext4fs_umount.
	free_on_error.release();
	return 0;
}

void ext4fs_umount(ext_filesystem *fs)
{
	if (fs->data)
		free_data(fs->data);
	// Cleared so that a second unmount does nothing. The device stays open; ext_remove closes it
	// afterwards.
	fs->data = nullptr;
}

} // namespace vexmoor
