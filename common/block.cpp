// The block device cache: a byte-addressed character device in front of a
// driver that moves whole blocks, with eight 64 KiB chunks of write-back
// cache per device, least recently used first out.

#include "block.h"

#include <limits>

#include "common.h"
#include "driver.h"
#include "errno.h"
#include "malloc.h"
#include "partition.h"
#include "string.h"

namespace vexmoor {

namespace {

// Blocks in the chunk that starts at block_start: the last chunk of a
// device is cut at the device's end.
int chunk_blocks(const block_device *blk, int block_start)
{
	const int left = blk->num_blocks - block_start;
	return left < blk->rdbufsize ? left : blk->rdbufsize;
}

// Writes a dirty chunk to the medium. A failed write leaves the chunk dirty,
// so that the data is not lost and a later write-back tries again.
int chunk_write_back(block_device *blk, chunk *c)
{
	if (!c->dirty)
		return 0;
	int ret = blk->ops->write(blk, c->data, c->block_start, chunk_blocks(blk, c->block_start));
	if (ret)
		return ret < 0 ? ret : -EIO;
	c->dirty = 0;
	return 0;
}

bool block_in_range(const block_device *blk, loff_t block)
{
	return block >= 0 && block < blk->num_blocks;
}

chunk *chunk_get_cached(block_device *blk, int block)
{
	for (chunk &c : blk->buffered_blocks) {
		// As a difference: the end of the last chunk of the largest device
		// is not a block number.
		if (block >= c.block_start && block - c.block_start < blk->rdbufsize) {
			blk->buffered_blocks.remove(c);
			blk->buffered_blocks.push_front(c);
			return &c;
		}
	}
	return nullptr;
}

void *block_get_cached(block_device *blk, int block)
{
	chunk *c = chunk_get_cached(blk, block);
	if (!c)
		return nullptr;
	return static_cast<u8 *>(c->data) +
	       (static_cast<size_t>(block - c->block_start) << blk->blockbits);
}

// The chunk holding block, read from the medium on a miss. block is in
// range.
chunk *get_chunk(block_device *blk, int block)
{
	if (chunk *c = chunk_get_cached(blk, block))
		return c;

	chunk *c = blk->idle_blocks.first();
	if (c) {
		blk->idle_blocks.remove(*c);
	} else {
		c = blk->buffered_blocks.last();
		// The evicted chunk keeps its place and its data when it cannot
		// be written: the caller learns of the failing medium.
		if (int ret = chunk_write_back(blk, c))
			return ERR_PTR<chunk>(ret);
		blk->buffered_blocks.remove(*c);
	}
	c->block_start = block & ~blk->blkmask;
	int ret = blk->ops->read(blk, c->data, c->block_start, chunk_blocks(blk, c->block_start));
	if (ret) {
		blk->idle_blocks.push_back(*c);
		return ERR_PTR<chunk>(ret < 0 ? ret : -EIO);
	}
	blk->buffered_blocks.push_front(*c);
	return c;
}

void *block_get(block_device *blk, loff_t block)
{
	if (!block_in_range(blk, block))
		return ERR_PTR(-ENXIO);
	chunk *c = get_chunk(blk, static_cast<int>(block));
	if (IS_ERR(c))
		return c;
	void *p = block_get_cached(blk, static_cast<int>(block));
	if (!p) {
		printf("BUG: failure at %s:%d/%s()!\n", "common/block.c", 174, "block_get");
		panic("BUG!");
	}
	return p;
}

int block_put(block_device *blk, const void *buf, loff_t block)
{
	if (!block_in_range(blk, block))
		return -EINVAL;
	void *p = block_get(blk, block);
	if (IS_ERR(p))
		return static_cast<int>(PTR_ERR(p));
	if (p != buf)
		memcpy(p, buf, size_t{1} << blk->blockbits);
	// block_get put the block's chunk at the front.
	blk->buffered_blocks.first()->dirty = 1;
	return 0;
}

block_device *blk_of(cdev *c)
{
	return static_cast<block_device *>(c->priv);
}

// Whether a chunk holds block; the cache's order stays as it is.
static bool block_is_cached(block_device *blk, int block)
{
	for (chunk &c : blk->buffered_blocks)
		if (block >= c.block_start && block - c.block_start < blk->rdbufsize)
			return true;
	return false;
}

// Whole blocks for a reader that keeps them itself: those a chunk holds
// (maybe newer than the medium) come from it, runs of the others straight
// from the medium into buf, so that no chunk is filled and none evicted.
static ssize_t read_nofill(block_device *blk, u8 *out, int block, int nblocks)
{
	const size_t bs = size_t{1} << blk->blockbits;
	for (int i = 0; i < nblocks;) {
		if (const void *p = block_get_cached(blk, block + i)) {
			memcpy(out + static_cast<size_t>(i) * bs, p, bs);
			i++;
			continue;
		}
		int run = 1;
		while (i + run < nblocks && !block_is_cached(blk, block + i + run))
			run++;
		int ret = blk->ops->read(blk, out + static_cast<size_t>(i) * bs, block + i, run);
		if (ret)
			return ret < 0 ? ret : -EIO;
		i += run;
	}
	return 0;
}

ssize_t read_bytes(block_device *blk, void *buf, size_t count, loff_t offset, unsigned long flags)
{
	const size_t bs = size_t{1} << blk->blockbits;
	if (offset < 0)
		return -ENXIO;
	loff_t block = offset >> blk->blockbits;
	size_t in_block = static_cast<size_t>(offset) & (bs - 1);
	if ((flags & CDEV_READ_NOFILL) && !in_block && count && !(count & (bs - 1))) {
		const loff_t nblocks = static_cast<loff_t>(count >> blk->blockbits);
		if (!block_in_range(blk, block) || !block_in_range(blk, block + nblocks - 1))
			return -ENXIO;
		ssize_t ret = read_nofill(blk, static_cast<u8 *>(buf), static_cast<int>(block),
					  static_cast<int>(nblocks));
		return ret ? ret : static_cast<ssize_t>(count);
	}
	u8 *out = static_cast<u8 *>(buf);
	size_t left = count;

	while (left) {
		const u8 *p = static_cast<const u8 *>(block_get(blk, block));
		if (IS_ERR(p))
			return PTR_ERR(p);
		size_t n = bs - in_block < left ? bs - in_block : left;
		memcpy(out, p + in_block, n);
		out += n;
		left -= n;
		in_block = 0;
		block++;
	}
	return static_cast<ssize_t>(count);
}

ssize_t write_bytes(block_device *blk, const void *buf, size_t count, loff_t offset)
{
	const size_t bs = size_t{1} << blk->blockbits;
	if (offset < 0)
		return -EINVAL;
	loff_t block = offset >> blk->blockbits;
	size_t in_block = static_cast<size_t>(offset) & (bs - 1);
	const u8 *in = static_cast<const u8 *>(buf);
	size_t left = count;

	while (left) {
		size_t n = bs - in_block < left ? bs - in_block : left;
		int ret;
		if (n == bs) {
			ret = block_put(blk, in, block);
		} else {
			// Part of a block: the rest of it comes from the medium.
			u8 *p = static_cast<u8 *>(block_get(blk, block));
			if (IS_ERR(p))
				return PTR_ERR(p);
			memcpy(p + in_block, in, n);
			ret = block_put(blk, p, block);
		}
		if (ret)
			return ret;
		in += n;
		left -= n;
		in_block = 0;
		block++;
	}
	return static_cast<ssize_t>(count);
}

ssize_t block_op_read(cdev *cd, void *buf, size_t count, loff_t offset, unsigned long flags)
{
	return read_bytes(blk_of(cd), buf, count, offset, flags);
}

ssize_t block_op_write(cdev *cd, const void *buf, size_t count, loff_t offset,
		       unsigned long flags)
{
	return write_bytes(blk_of(cd), buf, count, offset);
}

// Every dirty chunk is tried, front to back; the first failure is the
// result, and the chunks that could not be written stay dirty.
int writebuffer_flush(block_device *blk)
{
	int result = 0;
	for (chunk &c : blk->buffered_blocks) {
		int ret = chunk_write_back(blk, &c);
		if (ret && !result)
			result = ret;
	}
	return result;
}

int block_op_flush(cdev *cd)
{
	return writebuffer_flush(blk_of(cd));
}

constexpr file_operations block_ops = {
	.read = block_op_read,
	.write = block_op_write,
	.lseek = dev_lseek_default,
	.close = block_op_flush,
	.flush = block_op_flush,
};

bool on_device(const block_device *blk, const cdev &c)
{
	return c.ops == &block_ops && c.priv == blk;
}

// Open on the device itself or on a partition of it; a mount holds an open.
bool in_use(const block_device *blk)
{
	for (cdev &c : cdev_list)
		if (on_device(blk, c) && c.open)
			return true;
	return false;
}

} // namespace

int blockdevice_register(block_device *blk)
{
	// A chunk holds at least one block, and the device's size in bytes is
	// a 64-bit number.
	if (blk->blockbits < 0 || blk->blockbits > 16 || blk->num_blocks < 0)
		return -EINVAL;

	blk->cdev.size = static_cast<loff_t>(blk->num_blocks) << blk->blockbits;
	blk->cdev.dev = blk->dev;
	blk->cdev.ops = &block_ops;
	blk->cdev.priv = blk;
	blk->rdbufsize = BLOCK_CHUNK_BYTES >> blk->blockbits;
	blk->blkmask = blk->rdbufsize - 1;

	for (int i = 0; i < BLOCK_CHUNKS; i++) {
		chunk *c = static_cast<chunk *>(xzalloc(sizeof(*c)));
		c->data = xmemalign(64, BLOCK_CHUNK_BYTES);
		c->num = i;
		blk->idle_blocks.push_back(*c);
	}
	int ret = devfs_create(&blk->cdev);
	if (ret) {
		for (chunk &c : blk->idle_blocks) {
			blk->idle_blocks.remove(c);
			free(c.data);
			free(&c);
		}
	}
	return ret;
}

int blockdevice_unregister(block_device *blk)
{
	if (in_use(blk))
		return -EBUSY;

	const int result = writebuffer_flush(blk);

	// The medium goes away: its partitions go too, fixed ones included.
	for (cdev &c : cdev_list) {
		if (!on_device(blk, c) || !(c.flags & CDEV_PARTITION))
			continue;
		c.flags &= ~CDEV_FIXED;
		(void)devfs_del_partition(c.name);
	}
	partition_table_release(blk);
	(void)devfs_remove(&blk->cdev);

	intrusive_list<&chunk::list> *lists[] = {&blk->buffered_blocks, &blk->idle_blocks};
	for (auto *l : lists) {
		for (chunk &c : *l) {
			l->remove(c);
			free(c.data);
			free(&c);
		}
	}
	return result;
}

// Moves num_blocks blocks from block with transfer(bytes, position):
// out_of_range when they are not all on the device, -EINVAL when they are
// more bytes than one transfer carries, otherwise 0 or transfer's error.
template <typename Transfer>
static int transfer_blocks(block_device *blk, int block, int num_blocks, int out_of_range,
			   Transfer transfer)
{
	if (!block_in_range(blk, block) || num_blocks < 0 ||
	    static_cast<loff_t>(block) + num_blocks > blk->num_blocks)
		return out_of_range;
	if (!num_blocks)
		return 0;
	const u64 bytes = static_cast<u64>(num_blocks) << blk->blockbits;
	if (bytes > static_cast<u64>(std::numeric_limits<ssize_t>::max()))
		return -EINVAL;
	ssize_t ret = transfer(static_cast<size_t>(bytes), static_cast<loff_t>(block) << blk->blockbits);
	return ret < 0 ? static_cast<int>(ret) : 0;
}

int block_read(block_device *blk, void *buf, int block, int num_blocks)
{
	return transfer_blocks(blk, block, num_blocks, -ENXIO, [&](size_t bytes, loff_t pos) {
		return read_bytes(blk, buf, bytes, pos, 0);
	});
}

int block_write(block_device *blk, const void *buf, int block, int num_blocks)
{
	return transfer_blocks(blk, block, num_blocks, -EINVAL, [&](size_t bytes, loff_t pos) {
		return write_bytes(blk, buf, bytes, pos);
	});
}

} // namespace vexmoor
