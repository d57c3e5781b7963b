// Character devices: named, byte-addressed data sources and sinks, the
// registry of them, and partitions (ranges of a device registered as a
// device of their own).
#pragma once

#include "intrusive_list.h"
#include "types.h"

namespace vexmoor {

struct cdev;
struct device_d;
struct string_list;

struct file_operations {
	ssize_t (*read)(cdev *cdev, void *buf, size_t count, loff_t offset, unsigned long flags);
	ssize_t (*write)(cdev *cdev, const void *buf, size_t count, loff_t offset,
			 unsigned long flags);
	int (*ioctl)(cdev *cdev, int request, void *buf);
	loff_t (*lseek)(cdev *cdev, loff_t offset);
	int (*open)(cdev *cdev, unsigned long flags);
	int (*close)(cdev *cdev);
	int (*flush)(cdev *cdev);
	int (*erase)(cdev *cdev, size_t count, loff_t offset);
	int (*protect)(cdev *cdev, size_t count, loff_t offset, int prot);
	int (*memmap)(cdev *cdev, void **map, int flags);
};

struct mtd_info;

constexpr unsigned int CDEV_FIXED = 0x1;
constexpr unsigned int CDEV_READONLY = 0x2;
constexpr unsigned int CDEV_PARTITION = 0x4;
constexpr unsigned int CDEV_STREAM = 0x8;

// The longest name a character device may have: it becomes a directory
// entry of /dev.
constexpr size_t CDEV_NAME_MAX = 255;

struct cdev {
	const file_operations *ops;
	void *priv;
	device_d *dev;
	list_node list;         // in cdev_list
	list_node devices_list; // in dev->cdevs
	const char *name;
	loff_t offset;
	loff_t size;
	unsigned int flags;
	int open;
	mtd_info *mtd;
};

extern intrusive_list<&cdev::list> cdev_list;

// Flash requests (the Linux MTD user interface). No flash exists on this
// board; on a partition they are passed to the device or refused.
constexpr int MEMGETINFO = static_cast<int>(0x80244d01);
constexpr int MEMERASE = 0x40084d02;
constexpr int MEMGETREGIONINFO = static_cast<int>(0xc0104d08);
constexpr int MEMGETBADBLOCK = 0x40084d0b;
constexpr int MEMSETBADBLOCK = 0x40084d0c;

[[nodiscard]] int devfs_create(cdev *new_cdev);
[[nodiscard]] int devfs_remove(cdev *cdev);
cdev *cdev_by_name(const char *filename);
int cdev_find_free_index(const char *basename);
int devfs_add_partition(const char *devname, loff_t offset, loff_t size, int flags,
			const char *name);
int devfs_del_partition(const char *name);
int devfs_partition_complete(string_list *sl, char *instr);

// The positioning of every device kind here: any position is accepted.
loff_t dev_lseek_default(cdev *cdev, loff_t offset);

cdev *cdev_open(const char *name, unsigned long flags);
void cdev_close(cdev *cdev);
// A flag of cdev_read for readers that keep what they read themselves (a
// file system's metadata cache): a block device serves whole blocks it
// does not hold straight from the medium, without filling a chunk of its
// cache with their neighbours.
constexpr unsigned long CDEV_READ_NOFILL = 0x10000;

ssize_t cdev_read(cdev *cdev, void *buf, size_t count, loff_t offset, unsigned long flags);
ssize_t cdev_write(cdev *cdev, const void *buf, size_t count, loff_t offset,
		   unsigned long flags);
int cdev_flush(cdev *cdev);
int cdev_ioctl(cdev *cdev, int request, void *buf);

// The devfs file system type (registered at start-up by devfs_init).
int devfs_init();

} // namespace vexmoor
