// ext2/3/4: directory entries and the search of a name in a directory.

#include "ext4.h"
#include "string.h"

namespace vexmoor {

constexpr size_t DE_INODE = 0;
constexpr size_t DE_DIRENTLEN = 4;
constexpr size_t DE_NAMELEN = 6;
constexpr size_t DE_FILETYPE = 7;

namespace {

// The fixed part of a directory entry.
struct dirent_head {
	u32 inode;
	u32 direntlen;
	u8 namelen;
	u8 filetype;
};

} // namespace

// The directory block holding byte pos of dir (its inode read): *data is
// its bytes (the metadata cache's copy, valid until its next lookup), or
// null for a block never allocated, whose hole goes on for *hole bytes from
// pos (at most to the directory's end).
static int dir_block(ext2fs_node *dir, u64 pos, const u8 **data, u64 *hole)
{
	ext_filesystem *fs = dir->data->fs;
	const u64 blksz = fs->blksz;
	const u64 size = dir->inode.size;
	if (pos / blksz > 0xffffffffu)
		return -EINVAL;
	ext4_block_run run;
	int ret = read_allocated_block(dir, static_cast<u32>(pos / blksz), &run);
	if (ret)
		return ret;
	if (!run.block) {
		u64 skip = blksz - pos % blksz + (run.count - 1) * blksz;
		*hole = skip < size - pos ? skip : size - pos;
		*data = nullptr;
		return 0;
	}
	// Directory blocks come from the metadata cache: a search and a
	// listing read each block once, and the blocks after it on disk in
	// the same read while the walk goes on through them.
	*data = ext4fs_meta_block_run(fs, run.block, run.block + run.count, &ret);
	return *data ? 0 : ret;
}

// The entry at byte pos (below size) of a directory, whose block is at
// block, checked: it lies whole in its block and in the directory, and it
// moves a walk on.
static int entry_head(ext2fs_node *dir, const u8 *block, u64 pos, dirent_head *h)
{
	ext_filesystem *fs = dir->data->fs;
	const u64 blksz = fs->blksz;
	const u64 size = dir->inode.size;
	const u64 room = blksz - pos % blksz;
	if (pos + EXT2_DIRENT_HEAD > size)
		return -EINVAL;

	const u8 *head = block + pos % blksz;
	bool corrupt = room < EXT2_DIRENT_HEAD;
	if (!corrupt) {
		h->inode = ext_le32(head + DE_INODE);
		h->direntlen = ext_le16(head + DE_DIRENTLEN);
		h->namelen = head[DE_NAMELEN];
		h->filetype = head[DE_FILETYPE];
		// In 64 KiB blocks a whole block's entry length does not fit
		// 16 bits: it is stored as 0 or 0xffff.
		if (blksz == 65536 && (!h->direntlen || h->direntlen == 0xffff))
			h->direntlen = 65536;
		// An entry never crosses a block's end (the tail and the index
		// blocks of hashed directories are entries too), and always
		// moves the walk on.
		corrupt = h->direntlen < EXT2_DIRENT_HEAD || h->direntlen > room ||
			  h->namelen + EXT2_DIRENT_HEAD > h->direntlen;
	}
	if (corrupt) {
		dev_printf(fs->dev, "corrupt directory entry at %llu of inode %u\n",
			   static_cast<unsigned long long>(pos), dir->ino);
		return -EIO;
	}
	if (pos + EXT2_DIRENT_HEAD + h->namelen > size)
		return -EINVAL;
	return 0;
}

int ext4fs_read_dirent(ext2fs_node *dir, u64 pos, ext2_dirent *ent)
{
	int ret = ext4fs_node_inode(dir);
	if (ret)
		return ret;
	if (pos >= dir->inode.size)
		return 1;

	const u8 *block;
	u64 hole;
	ret = dir_block(dir, pos, &block, &hole);
	if (ret)
		return ret;
	// A hole holds no entry: the walk goes on behind it.
	if (!block) {
		*ent = {.inode = 0, .direntlen = static_cast<u32>(hole), .namelen = 0, .filetype = 0};
		ent->name[0] = 0;
		return 0;
	}
	dirent_head h;
	ret = entry_head(dir, block, pos, &h);
	if (ret)
		return ret;
	ent->inode = h.inode;
	ent->direntlen = h.direntlen;
	ent->namelen = h.namelen;
	ent->filetype = h.filetype;
	memcpy(ent->name, block + pos % dir->data->fs->blksz + EXT2_DIRENT_HEAD, ent->namelen);
	ent->name[ent->namelen] = 0;
	return 0;
}

// Searches the entries from byte pos up to byte end of dir (its inode
// read) for name (len bytes), block by block: 0 with the entry in *found,
// 1 when no entry there has the name, or the error of a corrupt entry.
static int scan_entries(ext2fs_node *dir, u64 pos, u64 end, const char *name, size_t len,
			dirent_head *found)
{
	const u64 blksz = dir->data->fs->blksz;
	if (end > dir->inode.size)
		end = dir->inode.size;
	while (pos < end) {
		const u8 *block;
		u64 hole;
		int ret = dir_block(dir, pos, &block, &hole);
		if (ret)
			return ret;
		if (!block) {
			pos += hole;
			continue;
		}
		// The entries of this block, compared where they lie.
		const u64 block_end = pos - pos % blksz + blksz;
		while (pos < end && pos < block_end) {
			dirent_head h;
			ret = entry_head(dir, block, pos, &h);
			if (ret)
				return ret;
			// Unused entries: deleted ones, the checksum tail, index
			// blocks.
			if (h.inode && h.namelen == len &&
			    !memcmp(block + pos % blksz + EXT2_DIRENT_HEAD, name, len)) {
				*found = h;
				return 0;
			}
			pos += h.direntlen;
		}
	}
	return 1;
}

static int type_of(ext2fs_node *node, u8 filetype)
{
	switch (filetype) {
	case FILETYPE_REG:
	case FILETYPE_DIRECTORY:
	case FILETYPE_SYMLINK:
		return filetype;
	case 0:
		break;
	default:
		return FILETYPE_UNKNOWN;
	}
	int ret = ext4fs_node_inode(node);
	if (ret)
		return ret;
	if (S_ISDIR(node->inode.mode))
		return FILETYPE_DIRECTORY;
	if (S_ISLNK(node->inode.mode))
		return FILETYPE_SYMLINK;
	if (S_ISREG(node->inode.mode))
		return FILETYPE_REG;
	return FILETYPE_UNKNOWN;
}

int ext4fs_entry_node(ext2fs_node *dir, u32 ino, u8 filetype, ext2fs_node *node, int *ftype)
{
	*node = {.data = dir->data, .inode = {}, .ino = ino, .inode_read = 0};
	int type = type_of(node, filetype);
	if (type < 0)
		return type;
	*ftype = type;
	return 0;
}

// Searches the leaves that the directory's hash index gives for name: 0
// with the entry in *found, or 1 (not indexed, not found there, or an
// index that does not hold together, which is said once per directory).
static int indexed_search(ext2fs_node *dir, const char *name, size_t len, dirent_head *found)
{
	if (!ext4fs_dx_indexed(dir))
		return 1;
	const u64 blksz = dir->data->fs->blksz;
	ext4_dx_walk walk;
	int ret = ext4fs_dx_first(dir, name, len, &walk);
	while (!ret) {
		ret = scan_entries(dir, u64{walk.leaf} * blksz, u64{walk.leaf + 1} * blksz, name, len,
				   found);
		if (ret <= 0)
			return ret ? 1 : 0;
		ret = ext4fs_dx_next(dir, &walk);
	}
	if (ret == -EINVAL && dir->data->dx_damaged_ino != dir->ino) {
		dir->data->dx_damaged_ino = dir->ino;
		dev_printf(dir->data->fs->dev, "hash index of directory inode %u damaged: searched linearly\n",
			   dir->ino);
	}
	return 1;
}

int ext4fs_search_dir(ext2fs_node *dir, const char *name, size_t len, u32 *ino, u8 *filetype)
{
	int ret = ext4fs_node_inode(dir);
	if (ret)
		return ret;
	dirent_head h;
	ret = indexed_search(dir, name, len, &h);
	// Not found through the index: the index may be wrong, the entries
	// are not. A name missing from a directory is told by them alone.
	if (ret)
		ret = scan_entries(dir, 0, dir->inode.size, name, len, &h);
	if (ret < 0)
		return ret;
	if (ret)
		return -ENOENT;
	*ino = h.inode;
	*filetype = h.filetype;
	return 0;
}

} // namespace vexmoor
