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
}

const u8 *ext4fs_meta_block(ext_filesystem *fs, u64 block, int *err)
{
	ext_meta_cache *cache = &fs->data->meta;
	ext_meta_block *victim = nullptr;

	cache->clock++;
	for (unsigned i = 0; i < cache->count; i++) {
		ext_meta_block &b = cache->blocks[i];
		// An empty block is taken first, then the least recently used.
		if (!b.valid) {
			if (!victim || victim->valid)
				victim = &b;
			continue;
		}
		if (b.blkno == block) {
			b.used = cache->clock;
			cache->hits++;
			return b.data;
		}
		if (!victim || (victim->valid && b.used < victim->used))
			victim = &b;
	}
	cache->misses++;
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
	return victim->data;
}

int ext4fs_meta_read(ext_filesystem *fs, u64 block, u64 offset, size_t len, void *buf)
{
	if (offset > fs->blksz || len > fs->blksz - offset)
		return -EINVAL;
	int err = 0;
	const u8 *data = ext4fs_meta_block(fs, block, &err);
	if (!data)
		return err;
	memcpy(buf, data + offset, len);
	return 0;
}

} // namespace vexmoor
