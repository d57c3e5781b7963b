// ext2/3/4: a small cache of the file system's own metadata blocks (group
// descriptors, inode table blocks, directory blocks, extent tree nodes), so
// that a path walk reads each block it touches from the card once while it
// stays in use, however far apart on the card they lie.

#include "ext4.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

// A walk down a path n directories deep has in use at once the descriptor
// block, and per level the inode table block of the directory and its
// directory block: 2n + 1 blocks, 17 for 8 levels. 32 leave room for extent
// nodes and for the inode blocks of the files listed on the way. The bytes
// are bounded as well, for file systems of large blocks: at 4 KiB blocks the
// cache is 128 KiB, a quarter of the block cache below it.
constexpr unsigned META_BLOCKS_MAX = EXT_META_BLOCKS;
constexpr unsigned META_BLOCKS_MIN = 4;
constexpr size_t META_BYTES = 128 << 10;
// What one read ahead takes at most (and a quarter of the cache): 8
// blocks of 1 KiB or of 4 KiB.
constexpr size_t AHEAD_BYTES = 32 << 10;

int ext4fs_meta_init(ext_meta_cache *cache, unsigned blksz)
{
	unsigned count = static_cast<unsigned>(META_BYTES / blksz);
	if (count > META_BLOCKS_MAX)
		count = META_BLOCKS_MAX;
	if (count < META_BLOCKS_MIN)
		count = META_BLOCKS_MIN;
	cache->count = 0;
	cache->clock = 0;
	cache->blksz = blksz;
	cache->hits = 0;
	cache->misses = 0;
	// A read ahead keeps what it read in the cache: at most a quarter of
	// it, so that the blocks of the walk's other levels stay.
	cache->ahead_max = static_cast<unsigned>(AHEAD_BYTES / blksz);
	if (cache->ahead_max > count / 4)
		cache->ahead_max = count / 4;
	if (cache->ahead_max < 1)
		cache->ahead_max = 1;
	cache->next_seq = 0;
	cache->window = 1;
	cache->recent[0] = cache->recent[1] = 0;
	cache->ahead = static_cast<u8 *>(memalign(64, size_t{cache->ahead_max} * blksz));
	if (!cache->ahead)
		return -ENOMEM;
	for (unsigned i = 0; i < count; i++) {
		ext_meta_block &b = cache->blocks[i];
		// Aligned as the block cache's chunks are: the card reads into it.
		b.data = static_cast<u8 *>(memalign(64, blksz));
		if (!b.data) {
			ext4fs_meta_free(cache);
			return -ENOMEM;
		}
		b.valid = false;
		b.used = 0;
		cache->count = i + 1;
	}
	return 0;
}

void ext4fs_meta_free(ext_meta_cache *cache)
{
	for (unsigned i = 0; i < cache->count; i++) {
		free(cache->blocks[i].data);
		cache->blocks[i].data = nullptr;
	}
	cache->count = 0;
	free(cache->ahead);
	cache->ahead = nullptr;
}

// Makes b the block asked for last.
static void note_recent(ext_meta_cache *cache, const ext_meta_block *b)
{
	const auto i = static_cast<unsigned>(b - cache->blocks);
	if (cache->recent[0] != i) {
		cache->recent[1] = cache->recent[0];
		cache->recent[0] = i;
	}
}

// The cached copy of block, or null; *victim is where a block read now goes.
static const u8 *cached(ext_meta_cache *cache, u64 block, ext_meta_block **victim)
{
	*victim = nullptr;
	cache->clock++;
	for (unsigned i : cache->recent) {
		ext_meta_block &b = cache->blocks[i];
		if (i < cache->count && b.valid && b.blkno == block) {
			b.used = cache->clock;
			cache->hits++;
			note_recent(cache, &b);
			return b.data;
		}
	}
	for (unsigned i = 0; i < cache->count; i++) {
		ext_meta_block &b = cache->blocks[i];
		// An empty block is taken first, then the least recently used.
		if (!b.valid) {
			if (!*victim || (*victim)->valid)
				*victim = &b;
			continue;
		}
		if (b.blkno == block) {
			b.used = cache->clock;
			cache->hits++;
			note_recent(cache, &b);
			return b.data;
		}
		if (!*victim || ((*victim)->valid && b.used < (*victim)->used))
			*victim = &b;
	}
	cache->misses++;
	return nullptr;
}

// Reads block into victim's place.
static const u8 *read_one(ext_filesystem *fs, ext_meta_block *victim, u64 block, int *err)
{
	ext_meta_cache *cache = &fs->data->meta;
	victim->valid = false;
	// The block is kept here: the block cache need not fill a chunk
	// around it (metadata lies scattered, a chunk each would evict the
	// file data around them).
	int ret = ext4fs_read_block(fs, block, 0, cache->blksz, victim->data, CDEV_READ_NOFILL);
	if (ret) {
		*err = ret;
		return nullptr;
	}
	victim->blkno = block;
	victim->valid = true;
	victim->used = cache->clock;
	note_recent(cache, victim);
	return victim->data;
}

const u8 *ext4fs_meta_block(ext_filesystem *fs, u64 block, int *err)
{
	ext_meta_block *victim;
	if (const u8 *data = cached(&fs->data->meta, block, &victim))
		return data;
	return read_one(fs, victim, block, err);
}

const u8 *ext4fs_meta_block_run(ext_filesystem *fs, u64 block, u64 limit, int *err)
{
	ext_meta_cache *cache = &fs->data->meta;
	ext_meta_block *victim;
	if (const u8 *data = cached(cache, block, &victim))
		return data;
	// A walk that goes on where the last read of the run ended reads
	// twice as much as then, up to the buffer; any other block starts
	// afresh with one.
	if (block == cache->next_seq && cache->window < cache->ahead_max)
		cache->window *= 2;
	else if (block != cache->next_seq)
		cache->window = 1;
	u64 n = cache->window < cache->ahead_max ? cache->window : cache->ahead_max;
	if (limit <= block)
		n = 1;
	else if (n > limit - block)
		n = limit - block;
	cache->next_seq = block + n;
	if (n <= 1)
		return read_one(fs, victim, block, err);
	int ret = ext4fs_read_block(fs, block, 0, static_cast<size_t>(n) * cache->blksz, cache->ahead,
				    CDEV_READ_NOFILL);
	if (ret) {
		*err = ret;
		return nullptr;
	}
	// Each block read joins the cache (those it holds already keep their
	// place), the one asked for last, so that it is not evicted by the
	// others.
	const u8 *asked = nullptr;
	for (u64 i = n; i-- > 0;) {
		ext_meta_block *slot;
		const u8 *have = cached(cache, block + i, &slot);
		cache->hits -= have != nullptr;
		cache->misses -= have == nullptr;
		if (!have) {
			memcpy(slot->data, cache->ahead + i * cache->blksz, cache->blksz);
			slot->blkno = block + i;
			slot->valid = true;
			slot->used = cache->clock;
			have = slot->data;
			note_recent(cache, slot);
		}
		asked = have;
	}
	cache->misses++;
	return asked;
}

// The part of the block data at offset (or null with data's error).
static const u8 *part(const u8 *data, u64 offset)
{
	return data ? data + offset : nullptr;
}

const u8 *ext4fs_meta_bytes_run(ext_filesystem *fs, u64 block, u64 limit, u64 offset, size_t len,
				int *err)
{
	if (offset > fs->blksz || len > fs->blksz - offset) {
		*err = -EINVAL;
		return nullptr;
	}
	return part(ext4fs_meta_block_run(fs, block, limit, err), offset);
}

const u8 *ext4fs_meta_bytes(ext_filesystem *fs, u64 block, u64 offset, size_t len, int *err)
{
	if (offset > fs->blksz || len > fs->blksz - offset) {
		*err = -EINVAL;
		return nullptr;
	}
	return part(ext4fs_meta_block(fs, block, err), offset);
}

} // namespace vexmoor
