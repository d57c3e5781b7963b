// ext2/3/4: directory entries, name search in a directory and path lookup.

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

// The entry found in a directory: its node in *node (its inode read only
// when the entry does not give its type), and its type.
static int found_entry(ext2fs_node *dir, u32 ino, u8 filetype, ext2fs_node *node, int *ftype)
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

// Where lookup took an entry from: its file type, and its place in the
// ring of names found (EXT_NOT_FOUND when it is not there).
struct entry_source {
	u8 filetype;
	u32 found_seq;
};

// name in dir: its node in *fnode, its type in *ftype.
static int lookup(ext2fs_node *dir, const char *name, ext2fs_node *fnode, int *ftype,
		  entry_source *from = nullptr)
{
	ext2_data *data = dir->data;
	entry_source source;
	if (!from)
		from = &source;
	// The name the listing of this directory gave last: no search.
	const auto &listed = data->listed;
	if (listed.valid && listed.dir_ino == dir->ino && !strcmp(listed.name, name)) {
		*from = {.filetype = listed.filetype, .found_seq = EXT_NOT_FOUND};
		return found_entry(dir, listed.ino, listed.filetype, fnode, ftype);
	}
	for (const auto &f : data->found)
		if (f.valid && f.dir_ino == dir->ino && !strcmp(f.name, name)) {
			*from = {.filetype = f.filetype, .found_seq = f.seq};
			return found_entry(dir, f.ino, f.filetype, fnode, ftype);
		}

	int ret = ext4fs_node_inode(dir);
	if (ret)
		return ret;
	const size_t len = strlen(name);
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
	*from = {.filetype = h.filetype, .found_seq = EXT_NOT_FOUND};
	if (len < sizeof(data->found[0].name)) {
		from->found_seq = data->found_next;
		auto &f = data->found[data->found_next++ % EXT_FOUND_NAMES];
		f = {.dir_ino = dir->ino, .ino = h.inode, .seq = from->found_seq, .filetype = h.filetype,
		     .valid = true};
		memcpy(f.name, name, len + 1);
	}
	return found_entry(dir, h.inode, h.filetype, fnode, ftype);
}

int ext4fs_iterate_dir(ext2fs_node *dir, const char *name, ext2fs_node **fnode, int *ftype)
{
	ext2fs_node found;
	int ret = lookup(dir, name, &found, ftype);
	if (ret)
		return ret;
	*fnode = ext4fs_new_node(dir->data, found.ino);
	**fnode = found;
	return 0;
}

// The deepest directory of the last walk that path goes through: its
// level (1 for the first below the root), or 0 for none.
static unsigned walked_level(const ext_walk_cache *w, const char *path)
{
	for (unsigned level = w->count; level > 0; level--) {
		const unsigned end = w->levels[level - 1].end;
		if (!strncmp(path, w->path, end) && (path[end] == '/' || !path[end]))
			return level;
	}
	return 0;
}

// Whether lookup would find the directory of the last walk at level
// (0 for the first below the root) in its parent without a search: it is
// the entry a listing gave last, or its name is still in the ring.
static bool walked_without_search(const ext2_data *data, const ext_walk_cache *w, unsigned level,
				  u32 parent_ino)
{
	const auto &l = w->levels[level];
	const auto &listed = data->listed;
	const size_t len = l.end - l.begin;
	if (listed.valid && listed.dir_ino == parent_ino && !strncmp(listed.name, w->path + l.begin, len) &&
	    !listed.name[len])
		return true;
	return l.found_seq != EXT_NOT_FOUND && data->found_next - l.found_seq <= EXT_FOUND_NAMES;
}

int ext4fs_find_file(const char *path, ext2fs_node *rootnode, ext2fs_node **foundnode,
		     int *foundtype)
{
	const char *const start = path;
	ext2_data *data = rootnode->data;
	ext2fs_node *cur = rootnode;
	int type = FILETYPE_DIRECTORY;
	char name[256];
	// The directories on the way are looked at one after the other: two
	// nodes on the stack, the one found and the one searched.
	ext2fs_node nodes[2];
	unsigned next_node = 0;

	// A walk from the mount's root takes the directories of the last one
	// on its way as long as each would be found without a search (the
	// same entry, the same node, nothing read but what lookup reads: the
	// inode of an entry without a file type), and searches from there on.
	ext_walk_cache *walked = rootnode == &data->diropen ? &data->walked : nullptr;
	if (walked) {
		const unsigned deepest = walked_level(walked, path);
		unsigned level = 0;
		for (; level < deepest; level++) {
			const auto &l = walked->levels[level];
			if (!walked_without_search(data, walked, level, cur->ino))
				break;
			ext2fs_node *next = &nodes[next_node++ % 2];
			*next = {.data = data, .inode = {}, .ino = l.ino, .inode_read = 0};
			if (!l.filetype) {
				if (int ret = ext4fs_node_inode(next))
					return ret;
				if (!S_ISDIR(next->inode.mode))
					break;
			}
			cur = next;
			path = start + l.end;
		}
		walked->count = level;
	}

	while (*path) {
		while (*path == '/')
			path++;
		if (!*path)
			break;
		size_t len = 0;
		while (path[len] && path[len] != '/')
			len++;
		if (type != FILETYPE_DIRECTORY || len >= sizeof(name))
			return -ENOENT;
		memcpy(name, path, len);
		name[len] = 0;
		const size_t begin = static_cast<size_t>(path - start);
		path += len;

		ext2fs_node *next = &nodes[next_node++ % 2];
		entry_source from;
		int ret = lookup(cur, name, next, &type, &from);
		if (ret)
			return ret;
		cur = next;
		// A directory reached is kept for the next walk, while those
		// before it on the way are kept.
		const size_t end = static_cast<size_t>(path - start);
		if (walked && (type != FILETYPE_DIRECTORY || walked->count == EXT_WALK_LEVELS ||
			       end > EXT_WALK_PATH))
			walked = nullptr;
		if (walked) {
			const size_t kept = walked->count ? walked->levels[walked->count - 1].end : 0;
			memcpy(walked->path + kept, start + kept, end - kept);
			walked->levels[walked->count++] = {.ino = cur->ino,
							   .found_seq = from.found_seq,
							   .filetype = from.filetype,
							   .begin = static_cast<u16>(begin),
							   .end = static_cast<u16>(end)};
		}
	}
	if (cur == rootnode) {
		*foundnode = cur;
	} else {
		*foundnode = ext4fs_new_node(data, cur->ino);
		**foundnode = *cur;
	}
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
