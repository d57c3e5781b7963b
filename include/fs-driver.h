// What a file system type implements and the core gives it: the
// operations record, the mount it serves, open files and directories, and
// the registration of the type as a driver on the "fs" bus.
#pragma once

#include "driver.h"
#include "filetype.h"
#include "fs.h"
#include "intrusive_list.h"
#include "types.h"

namespace vexmoor {

struct cdev;
struct fs_driver_d;

constexpr unsigned long FS_NEEDS_NO_DEVICE = 1;

struct dir {
	device_d *dev;
	fs_driver_d *fsdrv;
	void *node;
	dirent d;
	void *priv;
};

struct filep {
	device_d *dev;
	loff_t pos;
	loff_t size;
	unsigned long flags;
	void *inode;
	int no;
	char in_use;
};
using FILE = filep;

struct fs_driver_d {
	const char *name;
	int (*probe)(device_d *dev);
	int (*mkdir)(device_d *dev, const char *path);
	int (*rmdir)(device_d *dev, const char *path);
	int (*create)(device_d *dev, const char *path, mode_t mode);
	int (*unlink)(device_d *dev, const char *path);
	int (*truncate)(device_d *dev, FILE *f, unsigned long size);
	int (*symlink)(device_d *dev, const char *pathname, const char *newpath);
	int (*readlink)(device_d *dev, const char *path, char *buf, size_t bufsiz);
	int (*open)(device_d *dev, FILE *f, const char *path);
	int (*close)(device_d *dev, FILE *f);
	int (*read)(device_d *dev, FILE *f, void *buf, size_t size);
	int (*write)(device_d *dev, FILE *f, const void *buf, size_t size);
	int (*flush)(device_d *dev, FILE *f);
	loff_t (*lseek)(device_d *dev, FILE *f, loff_t pos);
	DIR *(*opendir)(device_d *dev, const char *path);
	dirent *(*readdir)(device_d *dev, DIR *dir);
	int (*closedir)(device_d *dev, DIR *dir);
	int (*stat)(device_d *dev, const char *path, struct stat *s);
	int (*ioctl)(device_d *dev, FILE *f, int request, void *buf);
	int (*erase)(device_d *dev, FILE *f, size_t count, loff_t offset);
	int (*protect)(device_d *dev, FILE *f, size_t count, loff_t offset, int prot);
	int (*memmap)(device_d *dev, FILE *f, void **map, int flags);
	driver_d drv;
	list_node list; // in the file system types' registry
	// The content type that selects this driver when mount is given none.
	filetype type;
	unsigned long flags;
};

struct fs_device_d {
	char *backingstore;
	device_d dev;
	fs_driver_d *driver;
	// The device it stands on, which the mount holds open.
	struct cdev *cdev;
	char *path;
	device_d *parent_device;
	list_node list; // in the registry of mounts, while mounted
	// Directories open on this mount: a mount with open directories or
	// descriptors cannot go.
	int open_dirs;
};

// The mount whose device dev is (mount makes the device carry it).
inline fs_device_d *fs_device_of(device_d *dev)
{
	return static_cast<fs_device_d *>(dev->type_data);
}

// Whether a heap buffer of size + 1 bytes for contents of that length can be
// asked for: the sum does not overflow and fits the malloc area.
bool fs_size_fits_heap(u64 size);

[[nodiscard]] int register_fs_driver(fs_driver_d *fsdrv);
// Takes the type off the registries; nothing may be mounted with it.
void unregister_fs_driver(fs_driver_d *fsdrv);
// The first registered type that claims contents of the given type; null
// when none does.
fs_driver_d *fs_driver_for_type(filetype type);

// The types of this system (registered at start-up).
[[nodiscard]] int ramfs_init();
[[nodiscard]] int fat_init();
// Chunks of file contents held by all RAM file systems together.
int ramfs_chunks();

} // namespace vexmoor
