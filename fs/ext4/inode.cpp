// ext2/3/4: finding an inode through its group's descriptor, and the nodes
// that hold looked-up inodes.

#include "ext4.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

// Group descriptor: the inode table's first block, low and (in 64-byte
// descriptors) high half.
constexpr size_t GD_INODE_TABLE = 8;
constexpr size_t GD_INODE_TABLE_HIGH = 40;
// Inodes at the end of the group's table never used yet.
constexpr size_t GD_ITABLE_UNUSED = 28;
constexpr size_t GD_ITABLE_UNUSED_HIGH = 50;
constexpr size_t GD_READ_SIZE = 64;

// Inode fields.
constexpr size_t INODE_MODE = 0;
constexpr size_t INODE_SIZE = 4;
constexpr size_t INODE_FLAGS = 32;
constexpr size_t INODE_BLOCK = 40;

int ext4fs_read_inode(ext2_data *data, u32 ino, ext2_inode *inode)
{
	ext_filesystem *fs = data->fs;
	const ext2_sblock &sb = data->sblock;
	if (!ino || ino > sb.total_inodes) {
		dev_printf(fs->dev, "invalid inode number %u\n", ino);
		return -EIO;
	}
	const u32 index = ino - 1;
	const u32 group = index / sb.inodes_per_group;
	const u32 descs_per_block = fs->blksz / fs->descsz;

	// The descriptor and the inode are read where the metadata cache
	// holds them, each before the next lookup in it.
	const size_t desc_len = fs->descsz < GD_READ_SIZE ? fs->descsz : GD_READ_SIZE;
	int ret = 0;
	const u8 *desc = ext4fs_meta_bytes(fs, u64{sb.first_data_block} + 1 + group / descs_per_block,
					   u64{group % descs_per_block} * fs->descsz, desc_len, &ret);
	if (!desc)
		return ret;
	u64 table = ext_le32(desc + GD_INODE_TABLE);
	if (fs->descsz >= EXT4_MIN_DESC_SIZE_64BIT)
		table |= u64{ext_le32(desc + GD_INODE_TABLE_HIGH)} << 32;

	const u32 inodes_per_block = fs->blksz / fs->inodesz;
	const u32 local = index % sb.inodes_per_group;
	// The group's table is one run on disk; with checksummed descriptors
	// its end that holds no inode in use yet is never read ahead.
	u32 used = sb.inodes_per_group;
	if (sb.feature_ro_compat & (EXT4_FEATURE_RO_COMPAT_GDT_CSUM | EXT4_FEATURE_RO_COMPAT_METADATA_CSUM)) {
		u32 unused = ext_le16(desc + GD_ITABLE_UNUSED);
		if (fs->descsz >= EXT4_MIN_DESC_SIZE_64BIT)
			unused |= u32{ext_le16(desc + GD_ITABLE_UNUSED_HIGH)} << 16;
		if (unused < used)
			used -= unused;
	}
	const u64 table_end = table + (u64{used} + inodes_per_block - 1) / inodes_per_block;
	const u8 *raw = ext4fs_meta_bytes_run(fs, table + local / inodes_per_block, table_end,
					      u64{local % inodes_per_block} * fs->inodesz,
					      EXT2_INODE_READ_SIZE, &ret);
	if (!raw)
		return ret;
	inode->mode = ext_le16(raw + INODE_MODE);
	inode->size = ext_le32(raw + INODE_SIZE);
	inode->flags = ext_le32(raw + INODE_FLAGS);
	memcpy(inode->block, raw + INODE_BLOCK, EXT2_BLOCK_AREA);
	return 0;
}

ext2fs_node *ext4fs_new_node(ext2_data *data, u32 ino)
{
	ext2fs_node *node = static_cast<ext2fs_node *>(xzalloc(sizeof(*node)));
	node->data = data;
	node->ino = ino;
	return node;
}

int ext4fs_node_inode(ext2fs_node *node)
{
	if (node->inode_read)
		return 0;
	int ret = ext4fs_read_inode(node->data, node->ino, &node->inode);
	if (!ret)
		node->inode_read = 1;
	return ret;
}

void ext4fs_free_node(ext2fs_node *node, ext2fs_node *currroot)
{
	if (node && node != &node->data->diropen && node != currroot)
		free(node);
}

} // namespace vexmoor
