// Test double of the character device registry: names and sizes that a
// test declares, and the partitions asked for.
#pragma once

#include "types.h"

namespace vexmoor {

constexpr unsigned int CDEV_FIXED = 0x1;

struct cdev {
	const char *name;
	loff_t offset;
	loff_t size;
	unsigned int flags;
};

cdev *cdev_by_name(const char *filename);
int devfs_add_partition(const char *devname, loff_t offset, loff_t size, int flags, const char *name);
int devfs_del_partition(const char *name);

} // namespace vexmoor
