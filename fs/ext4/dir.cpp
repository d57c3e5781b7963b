// ext2/3/4: directory entries, name search in a directory and path lookup.

#include "ext4.h"
#include "string.h"

namespace vexmoor {

constexpr size_t DE_INODE = 0;
constexpr size_t DE_DIRENTLEN = 4;
constexpr size_t DE_NAMELEN = 6;
constexpr size_t DE_FILETYPE = 7;

int ext4fs_read_dirent(ext2fs_node *dir, u64 pos, ext2_dirent *ent)
{
	int ret = ext4fs_node_inode(dir);
	if (ret)
		return ret;
	const u64 size = dir->inode.size;
	if (pos >= size)
		return 1;

	ext_filesystem *fs = dir->data->fs;
	const u64 blksz = fs->blksz;
	const u64 room = blksz - pos % blksz;
	if (pos / blksz > 0xffffffffu)
		return -EINVAL;
	long long blk = read_allocated_block(dir, static_cast<u32>(pos / blksz));
	if (blk < 0)
		return static_cast<int>(blk);
	// A block that was never allocated (a hole) holds no entry: the walk
	// goes on with the next block.
	if (!blk) {
		ent->inode = 0;
		ent->direntlen = static_cast<u32>(room);
		ent->namelen = 0;
		ent->filetype = 0;
		ent->name[0] = 0;
		return 0;
	}
	// Directory blocks come from the metadata cache: a search and a
	// listing read each block once.
	const u8 *block = ext4fs_meta_block(fs, static_cast<u64>(blk), &ret);
	if (!block)
		return ret;
	if (pos + EXT2_DIRENT_HEAD > size)
		return -EINVAL;

	const u8 *head = block + pos % blksz;
	bool corrupt = room < EXT2_DIRENT_HEAD;
	if (!corrupt) {
		ent->inode = ext_le32(head + DE_INODE);
		ent->direntlen = ext_le16(head + DE_DIRENTLEN);
		ent->namelen = head[DE_NAMELEN];
		ent->filetype = head[DE_FILETYPE];
		// In 64 KiB blocks a whole block's entry length does not fit
		// 16 bits: it is stored as 0 or 0xffff.
		if (blksz == 65536 && (!ent->direntlen || ent->direntlen == 0xffff))
			ent->direntlen = 65536;
		// An entry never crosses a block's end (the tail and the index
		// blocks of hashed directories are entries too), and always
		// moves the walk on.
		corrupt = ent->direntlen < EXT2_DIRENT_HEAD || ent->direntlen > room ||
			  ent->namelen + EXT2_DIRENT_HEAD > ent->direntlen;
	}
	if (corrupt) {
		dev_printf(fs->dev, "corrupt directory entry at %llu of inode %u\n",
			   static_cast<unsigned long long>(pos), dir->ino);
		return -EIO;
	}
	if (pos + EXT2_DIRENT_HEAD + ent->namelen > size)
		return -EINVAL;
	memcpy(ent->name, head + EXT2_DIRENT_HEAD, ent->namelen);
	ent->name[ent->namelen] = 0;
	return 0;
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

// The node of an entry found in a directory, with its type.
static int found_entry(ext2fs_node *dir, u32 ino, u8 filetype, ext2fs_node **fnode, int *ftype)
{
	ext2fs_node *node = ext4fs_new_node(dir->data, ino);
	int type = type_of(node, filetype);
	if (type < 0) {
		ext4fs_free_node(node, nullptr);
		return type;
	}
	*fnode = node;
	*ftype = type;
	return 0;
}

int ext4fs_iterate_dir(ext2fs_node *dir, const char *name, ext2fs_node **fnode, int *ftype)
{
	// The name the listing of this directory gave last: no search.
	const auto &listed = dir->data->listed;
	if (listed.valid && listed.dir_ino == dir->ino && !strcmp(listed.name, name))
		return found_entry(dir, listed.ino, listed.filetype, fnode, ftype);

	ext2_dirent *ent = static_cast<ext2_dirent *>(malloc(sizeof(*ent)));
	if (!ent)
		return -ENOMEM;
	scope_exit free_ent([&] { free(ent); });

	for (u64 pos = 0;; pos += ent->direntlen) {
		int ret = ext4fs_read_dirent(dir, pos, ent);
		if (ret < 0)
			return ret;
		if (ret)
			return -ENOENT;
		// Unused entries: deleted ones, the checksum tail, index blocks.
		if (!ent->inode || !ent->namelen || strcmp(ent->name, name))
			continue;
		return found_entry(dir, ent->inode, ent->filetype, fnode, ftype);
	}
}

int ext4fs_find_file(const char *path, ext2fs_node *rootnode, ext2fs_node **foundnode,
		     int *foundtype)
{
	ext2fs_node *cur = rootnode;
	int type = FILETYPE_DIRECTORY;
	char name[256];

	while (*path) {
		while (*path == '/')
			path++;
		if (!*path)
			break;
		size_t len = 0;
		while (path[len] && path[len] != '/')
			len++;
		if (type != FILETYPE_DIRECTORY || len >= sizeof(name)) {
			ext4fs_free_node(cur, rootnode);
			return -ENOENT;
		}
		memcpy(name, path, len);
		name[len] = 0;
		path += len;

		ext2fs_node *next;
		int ret = ext4fs_iterate_dir(cur, name, &next, &type);
		ext4fs_free_node(cur, rootnode);
		if (ret)
			return ret;
		cur = next;
	}
	*foundnode = cur;
	*foundtype = type;
	return 0;
}

int ext4fs_open(ext2_data *data, const char *filename, ext2fs_node **node)
{
	ext2fs_node *found;
	int type;
	if (ext4fs_find_file(filename, &data->diropen, &found, &type))
		return -ENOENT;
	if (type != FILETYPE_REG) {
		ext4fs_free_node(found, nullptr);
		return -EINVAL;
	}
	if (ext4fs_node_inode(found)) {
		ext4fs_free_node(found, nullptr);
		return -ENOENT;
	}
	*node = found;
	return 0;
}

} // namespace vexmoor
