// ext2/3/4: the hash index of large directories (their first block the
// root, then index blocks, then leaf blocks of ordinary entries): from a
// name's hash to the leaf blocks that may hold it. Every number of the
// index is checked; an index that does not hold together is refused, and
// the directory is then searched entry by entry.

#include "ext4.h"

namespace vexmoor {

// The root block: "." and ".." entries of 12 bytes each, then the root's
// information, then its entries.
constexpr size_t DX_ROOT_INFO = 24;
constexpr size_t DX_INFO_RESERVED = 0;
constexpr size_t DX_INFO_HASH_VERSION = 4;
constexpr size_t DX_INFO_LENGTH = 5;
constexpr size_t DX_INFO_LEVELS = 6;
constexpr size_t DX_INFO_FLAGS = 7;
constexpr unsigned DX_INFO_SIZE = 8;
// An index block: one empty entry over the whole block, then its entries.
constexpr size_t DX_NODE_ENTRIES = 8;
// Entries: hash and file block; the first holds the limit and the count
// where the others have their hash (its hash is 0).
constexpr size_t DX_ENTRY_SIZE = 8;
constexpr size_t DX_LIMIT = 0;
constexpr size_t DX_COUNT = 2;
constexpr size_t DX_HASH = 0;
constexpr size_t DX_BLOCK = 4;
// With checksums the last 8 bytes of an index block are its checksum.
constexpr unsigned DX_TAIL_SIZE = 8;
// The top bits of an entry's block are kept for other uses.
constexpr u32 DX_BLOCK_MASK = 0x0fffffff;
// Levels of index blocks below the root, without and with large
// directories.
constexpr unsigned DX_LEVELS = 2;
constexpr unsigned DX_LEVELS_LARGEDIR = 3;

bool ext4fs_dx_indexed(ext2fs_node *dir)
{
	const ext2_sblock &sb = dir->data->sblock;
	return (dir->inode.flags & EXT2_INDEX_FL) && (sb.feature_compat & EXT2_FEATURE_COMPAT_DIR_INDEX);
}

static int damaged()
{
	return -EINVAL;
}

// Whether file block fb lies in the directory.
static bool in_dir(ext2fs_node *dir, u32 fb)
{
	const u64 blksz = dir->data->fs->blksz;
	return u64{fb} < (u64{dir->inode.size} + blksz - 1) / blksz;
}

// File block fb of the directory from the metadata cache, for an index
// block: it must lie in the directory and not be a hole.
static int index_block(ext2fs_node *dir, u32 fb, const u8 **data)
{
	if (!in_dir(dir, fb))
		return damaged();
	ext4_block_run run;
	int ret = read_allocated_block(dir, fb, &run);
	if (ret)
		return ret;
	if (!run.block)
		return damaged();
	*data = ext4fs_meta_block(dir->data->fs, run.block, &ret);
	return *data ? 0 : ret;
}

static unsigned entry_limit(ext2fs_node *dir, size_t start)
{
	const bool csum = dir->data->sblock.feature_ro_compat & EXT4_FEATURE_RO_COMPAT_METADATA_CSUM;
	return static_cast<unsigned>((dir->data->fs->blksz - start - (csum ? DX_TAIL_SIZE : 0)) /
				     DX_ENTRY_SIZE);
}

static u32 entry_hash(const u8 *entries, unsigned i)
{
	return i ? ext_le32(entries + i * DX_ENTRY_SIZE + DX_HASH) : 0;
}

static u32 entry_block(const u8 *entries, unsigned i)
{
	return ext_le32(entries + i * DX_ENTRY_SIZE + DX_BLOCK) & DX_BLOCK_MASK;
}

// The entries of the index block at level (0: the root) of the walk,
// checked against the limit that the block's size gives. Valid until the
// metadata cache's next lookup.
static int level_entries(ext2fs_node *dir, const ext4_dx_walk *walk, unsigned level,
			 const u8 **entries, unsigned *count)
{
	const u8 *data;
	int ret = index_block(dir, level ? walk->frames[level].block : 0, &data);
	if (ret)
		return ret;
	const size_t start = level ? DX_NODE_ENTRIES : DX_ROOT_INFO + DX_INFO_SIZE;
	*entries = data + start;
	if (ext_le16(*entries + DX_LIMIT) != entry_limit(dir, start))
		return damaged();
	*count = ext_le16(*entries + DX_COUNT);
	if (!*count || *count > entry_limit(dir, start))
		return damaged();
	return 0;
}

// The last entry whose hash is not above hash: the entries are sorted by
// hash, and the first stands for 0.
static unsigned search(const u8 *entries, unsigned count, u32 hash)
{
	unsigned lo = 1, hi = count;
	while (lo < hi) {
		unsigned mid = lo + (hi - lo) / 2;
		if (entry_hash(entries, mid) > hash)
			hi = mid;
		else
			lo = mid + 1;
	}
	return lo - 1;
}

// From the entry taken at level down to a leaf, taking at each level below
// it the entry for the walk's hash, or the first entry (going on to the
// next leaf: first).
static int descend(ext2fs_node *dir, ext4_dx_walk *walk, unsigned level, bool first)
{
	for (;;) {
		const u8 *entries;
		unsigned count;
		int ret = level_entries(dir, walk, level, &entries, &count);
		if (ret)
			return ret;
		const unsigned at = walk->frames[level].at;
		if (at >= count)
			return damaged();
		walk->frames[level].count = count;
		// Block 0 is the root: never a leaf nor an index block below it.
		const u32 next = entry_block(entries, at);
		if (!next || !in_dir(dir, next))
			return damaged();
		if (level + 1 == walk->levels) {
			walk->leaf = next;
			return 0;
		}
		level++;
		walk->frames[level].block = next;
		walk->frames[level].at = 0;
		if (!first) {
			ret = level_entries(dir, walk, level, &entries, &count);
			if (ret)
				return ret;
			walk->frames[level].at = search(entries, count, walk->hash);
		}
	}
}

int ext4fs_dx_first(ext2fs_node *dir, const char *name, size_t len, ext4_dx_walk *walk)
{
	const ext2_sblock &sb = dir->data->sblock;
	const u8 *root;
	int ret = index_block(dir, 0, &root);
	if (ret)
		return ret;
	const u8 *info = root + DX_ROOT_INFO;
	unsigned version = info[DX_INFO_HASH_VERSION];
	const unsigned max_levels =
		sb.feature_incompat & EXT4_FEATURE_INCOMPAT_LARGEDIR ? DX_LEVELS_LARGEDIR : DX_LEVELS;
	if (ext_le32(info + DX_INFO_RESERVED) || info[DX_INFO_LENGTH] != DX_INFO_SIZE ||
	    info[DX_INFO_LEVELS] >= max_levels || (info[DX_INFO_FLAGS] & 1))
		return damaged();
	// The signed hashes stand for the unsigned ones where the file system
	// says its hashes take bytes as unsigned.
	if (version <= DX_HASH_TEA && (sb.flags & EXT2_FLAGS_UNSIGNED_HASH))
		version += DX_HASH_LEGACY_UNSIGNED;
	ret = ext4fs_dx_hash(version, sb.hash_seed, name, len, &walk->hash);
	if (ret)
		return damaged();
	walk->levels = info[DX_INFO_LEVELS] + 1u;
	walk->frames[0].block = 0;

	const u8 *entries;
	unsigned count;
	ret = level_entries(dir, walk, 0, &entries, &count);
	if (ret)
		return ret;
	walk->frames[0].at = search(entries, count, walk->hash);
	return descend(dir, walk, 0, false);
}

int ext4fs_dx_next(ext2fs_node *dir, ext4_dx_walk *walk)
{
	// The lowest level that has an entry after the one taken.
	unsigned level = walk->levels;
	while (level > 0 && walk->frames[level - 1].at + 1 >= walk->frames[level - 1].count)
		level--;
	if (!level)
		return 1;
	level--;
	const u8 *entries;
	unsigned count;
	int ret = level_entries(dir, walk, level, &entries, &count);
	if (ret)
		return ret;
	const unsigned at = walk->frames[level].at + 1;
	if (at >= count)
		return damaged();
	// The next leaf goes on with the same hash only when its first hash
	// is the hash with the mark of a continued hash.
	if ((entry_hash(entries, at) & ~1u) != walk->hash)
		return 1;
	walk->frames[level].at = at;
	return descend(dir, walk, level, true);
}

} // namespace vexmoor
