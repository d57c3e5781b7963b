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
	int open; // opens not yet closed: cdev_open, device files, mounts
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
// -EBUSY while the device is open (a mount holds an open too).
[[nodiscard]] int devfs_remove(cdev *cdev);
cdev *cdev_by_name(const char *filename);
[[nodiscard]] int cdev_find_free_index(const char *basename);
[[nodiscard]] int devfs_add_partition(const char *devname, loff_t offset, loff_t size, int flags,
				      const char *name);
[[nodiscard]] int devfs_del_partition(const char *name);
int devfs_partition_complete(string_list *sl, char *instr);

// The positioning of every device kind here: any position is accepted.
loff_t dev_lseek_default(cdev *cdev, loff_t offset);

// The one way to a device, for devfs, file system drivers, the mount core
// and the partition parser. Every open is counted in cdev->open until its
// close, and a device with opens cannot be removed. Offsets are the
// device's own: a partition's offset is added here, and an access is cut
// at a partition's end (an erase at any device's end). A CDEV_READONLY
// device refuses writes and erases (-EPERM).

// The device named, opened: its open operation (if any) accepted flags.
// Null when there is none or it refused.
[[nodiscard]] cdev *cdev_open(const char *name, unsigned long flags);
// The same for a device in hand: 0, or the open operation's error.
[[nodiscard]] int cdev_open_device(cdev *cdev, unsigned long flags);
// Calls its close operation (a block device writes back) and ends the
// open, whatever that result is, which is returned.
[[nodiscard]] int cdev_close(cdev *cdev);
// A flag of cdev_read for readers that keep what they read themselves (a
// file system's metadata cache): a block device serves whole blocks it
// does not hold straight from the medium, without filling a chunk of its
// cache with their neighbours.
constexpr unsigned long CDEV_READ_NOFILL = 0x10000;

[[nodiscard]] ssize_t cdev_read(cdev *cdev, void *buf, size_t count, loff_t offset,
				unsigned long flags);
[[nodiscard]] ssize_t cdev_write(cdev *cdev, const void *buf, size_t count, loff_t offset,
				 unsigned long flags);
[[nodiscard]] int cdev_flush(cdev *cdev);
[[nodiscard]] int cdev_ioctl(cdev *cdev, int request, void *buf);
// The device's lseek with the partition's offset: the position, or -1 when
// the device cannot be positioned there (or at all).
[[nodiscard]] loff_t cdev_lseek(cdev *cdev, loff_t pos);
[[nodiscard]] int cdev_erase(cdev *cdev, size_t count, loff_t offset);
[[nodiscard]] int cdev_protect(cdev *cdev, size_t count, loff_t offset, int prot);
// Stores the address of the device's offset 0 through map.
[[nodiscard]] int cdev_memmap(cdev *cdev, void **map, int flags);

// Character devices over a memory-mapped range (the first resource of
// their device): counts are cut to the range, and the access width of the
// open flags is kept (memcpy_sz's rwsize is one of the O_WIDTH_ values, or
// 0 for plain bytes).
[[nodiscard]] ssize_t mem_read(cdev *cdev, void *buf, size_t count, loff_t offset,
			       unsigned long flags);
[[nodiscard]] ssize_t mem_write(cdev *cdev, const void *buf, size_t count, loff_t offset,
				unsigned long flags);
void memcpy_sz(void *dst, const void *src, size_t count, int rwsize);

// The devfs file system type (registered at start-up by devfs_init).
[[nodiscard]] int devfs_init();

} // namespace vexmoor
