// ext2/3/4: path lookup from a mount's root, and what it remembers of the
// names and directories it found lately (the file system does not change
// under a read-only driver, so what was found once is found the same way).

#include "ext4.h"
#include "string.h"

namespace vexmoor {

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
		return ext4fs_entry_node(dir, listed.ino, listed.filetype, fnode, ftype);
	}
	for (const auto &f : data->found)
		if (f.valid && f.dir_ino == dir->ino && !strcmp(f.name, name)) {
			*from = {.filetype = f.filetype, .found_seq = f.seq};
			return ext4fs_entry_node(dir, f.ino, f.filetype, fnode, ftype);
		}

	const size_t len = strlen(name);
	u32 ino;
	u8 filetype;
	if (int ret = ext4fs_search_dir(dir, name, len, &ino, &filetype))
		return ret;
	*from = {.filetype = filetype, .found_seq = EXT_NOT_FOUND};
	if (len < sizeof(data->found[0].name)) {
		from->found_seq = data->found_next;
		auto &f = data->found[data->found_next++ % EXT_FOUND_NAMES];
		f = {.dir_ino = dir->ino, .ino = ino, .seq = from->found_seq, .filetype = filetype,
		     .valid = true};
		memcpy(f.name, name, len + 1);
	}
	return ext4fs_entry_node(dir, ino, filetype, fnode, ftype);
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
	if (l.found_seq != EXT_NOT_FOUND && data->found_next - l.found_seq <= EXT_FOUND_NAMES)
		return true;
	const auto &listed = data->listed;
	const size_t len = l.end - l.begin;
	return listed.valid && listed.dir_ino == parent_ino &&
	       !strncmp(listed.name, w->path + l.begin, len) && !listed.name[len];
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
		path += strspn(path, "/");
		if (!*path)
			break;
		const char *slash = strchr(path, '/');
		const size_t len = slash ? static_cast<size_t>(slash - path) : strlen(path);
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
