// devfs: every character device as a file of its own directly under /dev;
// the set of files is the registry itself. Devices are reached only through
// the calls of cdev.h.

#include "cdev.h"
#include "fs-driver.h"
#include "init.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

// Paths are "/" and a device name; the mount point itself is "".
static cdev *cdev_of_path(const char *path)
{
	return cdev_by_name(*path == '/' ? path + 1 : path);
}

static cdev *cdev_of(FILE *f)
{
	return static_cast<cdev *>(f->inode);
}

static int devfs_open(device_d *dev, FILE *f, const char *path)
{
	cdev *c = cdev_of_path(path);
	if (!c)
		return -ENOENT;
	if (int ret = cdev_open_device(c, f->flags))
		return ret;
	f->size = (c->flags & CDEV_STREAM) ? STREAM_SIZE : c->size;
	f->inode = c;
	return 0;
}

static int devfs_close(device_d *dev, FILE *f)
{
	return cdev_close(cdev_of(f));
}

static int devfs_read(device_d *dev, FILE *f, void *buf, size_t size)
{
	return static_cast<int>(cdev_read(cdev_of(f), buf, size, f->pos, f->flags));
}

static int devfs_write(device_d *dev, FILE *f, const void *buf, size_t size)
{
	return static_cast<int>(cdev_write(cdev_of(f), buf, size, f->pos, f->flags));
}

static loff_t devfs_lseek(device_d *dev, FILE *f, loff_t pos)
{
	loff_t ret = cdev_lseek(cdev_of(f), pos);
	if (ret != -1)
		f->pos = pos;
	return ret;
}

// Device files have the length of their device: writes past the end are
// cut there.
static int devfs_truncate(device_d *dev, FILE *f, unsigned long size)
{
	return -ENOSPC;
}

static int devfs_erase(device_d *dev, FILE *f, size_t count, loff_t offset)
{
	return cdev_erase(cdev_of(f), count, offset);
}

static int devfs_protect(device_d *dev, FILE *f, size_t count, loff_t offset, int prot)
{
	return cdev_protect(cdev_of(f), count, offset, prot);
}

static int devfs_memmap(device_d *dev, FILE *f, void **map, int flags)
{
	return cdev_memmap(cdev_of(f), map, flags);
}

static int devfs_flush(device_d *dev, FILE *f)
{
	return cdev_flush(cdev_of(f));
}

static int devfs_ioctl(device_d *dev, FILE *f, int request, void *buf)
{
	return cdev_ioctl(cdev_of(f), request, buf);
}

static int devfs_stat(device_d *dev, const char *path, struct stat *s)
{
	cdev *c = cdev_of_path(path);
	if (!c)
		return -ENOENT;
	s->st_size = c->size;
	s->st_mode = S_IFCHR;
	if (c->ops->write)
		s->st_mode |= S_IWUSR;
	if (c->ops->read)
		s->st_mode |= S_IRUSR;
	return 0;
}

static DIR *devfs_opendir(device_d *dev, const char *path)
{
	DIR *d = static_cast<DIR *>(xzalloc(sizeof(*d)));
	d->priv = cdev_list.first();
	return d;
}

// The names fit: devfs_create refuses longer ones. The device to list next
// is looked for on the list again on every call, so that one removed while
// the directory is open ends the listing instead of being followed.
static dirent *devfs_readdir(device_d *dev, DIR *d)
{
	for (cdev &c : cdev_list) {
		if (&c != d->priv)
			continue;
		strcpy(d->d.d_name, c.name);
		d->priv = cdev_list.next(c);
		return &d->d;
	}
	return nullptr;
}

static int devfs_closedir(device_d *dev, DIR *d)
{
	free(d);
	return 0;
}

static int devfs_probe(device_d *dev)
{
	return 0;
}

static void devfs_delete(device_d *dev) {}

constinit static fs_driver_d devfs_driver = {
	.truncate = devfs_truncate,
	.open = devfs_open,
	.close = devfs_close,
	.read = devfs_read,
	.write = devfs_write,
	.flush = devfs_flush,
	.lseek = devfs_lseek,
	.opendir = devfs_opendir,
	.readdir = devfs_readdir,
	.closedir = devfs_closedir,
	.stat = devfs_stat,
	.ioctl = devfs_ioctl,
	.erase = devfs_erase,
	.protect = devfs_protect,
	.memmap = devfs_memmap,
	.drv = {
		.name = "devfs",
		.probe = devfs_probe,
		.remove = devfs_delete,
	},
	.type = filetype_unknown,
	.flags = FS_NEEDS_NO_DEVICE,
};

int devfs_init()
{
	return register_fs_driver(&devfs_driver);
}
coredevice_initcall(devfs_init);

} // namespace vexmoor
