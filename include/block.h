// Block devices: drivers that move whole blocks register one, and get a
// byte-addressed character device in front of it, backed by a write-back
// cache of eight 64 KiB chunks.
#pragma once

#include "cdev.h"
#include "intrusive_list.h"
#include "types.h"

namespace vexmoor {

struct block_device;
struct device_d;

struct block_device_ops {
	int (*read)(block_device *blk, void *buffer, int block, int num_blocks);
	int (*write)(block_device *blk, const void *buffer, int block, int num_blocks);
};

// One cache buffer: an aligned run of rdbufsize blocks starting at
// block_start, or nothing while it is on the idle list.
struct chunk {
	void *data;
	int block_start;
	int dirty;
	int num;
	list_node list; // in buffered_blocks or idle_blocks
};

constexpr int BLOCK_CHUNKS = 8;
constexpr int BLOCK_CHUNK_BYTES = 65536;

struct block_device {
	device_d *dev;
	const block_device_ops *ops;
	int blockbits;
	// Block numbers are signed 32-bit: at most 0x7fffffff blocks.
	int num_blocks;
	int rdbufsize;
	int blkmask;
	intrusive_list<&chunk::list> buffered_blocks;
	intrusive_list<&chunk::list> idle_blocks;
	struct cdev cdev;
};

// The driver fills dev, ops, blockbits, num_blocks and cdev.name.
[[nodiscard]] int blockdevice_register(block_device *blk);
// Writes back what is cached, deletes the partitions on the device, removes
// its character device and frees the cache. -EBUSY (and nothing changes)
// while the device or a partition on it is open or mounted; otherwise the
// device is gone and the result is that of the write-back.
[[nodiscard]] int blockdevice_unregister(block_device *blk);
// The medium behind the device was changed in place (same size): writes
// back what is cached and forgets it, so that the next read comes from the
// medium; the chunks stay allocated. -EBUSY (and nothing changes) while the
// device or a partition on it is open or mounted; a failed write-back is
// the result, and the chunks it could not write stay cached and dirty.
[[nodiscard]] int blockdevice_forget(block_device *blk);

[[nodiscard]] int block_read(block_device *blk, void *buf, int block, int num_blocks);
[[nodiscard]] int block_write(block_device *blk, const void *buf, int block, int num_blocks);

} // namespace vexmoor
