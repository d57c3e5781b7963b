// The "fat" file system type: fits the FAT volume layer to the file calls
// (read-only), reads its sectors from the backing character device, and
// registers the type at start-up.

#include "../fs-private.h"
#include "cdev.h"
#include "ctype.h"
#include "ff.h"
#include "fs.h"
#include "init.h"
#include "malloc.h"
#include "scope_exit.h"
#include "string.h"

namespace vexmoor {

// The long-name buffer of a listing.
constexpr u32 READDIR_LFN_SIZE = 1024;

static fat_priv *priv_of(device_d *dev)
{
	return static_cast<fat_priv *>(dev->priv);
}

static cdev *cdev_of(FATFS *fs)
{
	return static_cast<cdev *>(fs->userdata);
}

int disk_read(FATFS *fs, u8 *buf, u32 sector, u32 count)
{
	const size_t bytes = static_cast<size_t>(count) * FAT_SECTOR_SIZE;
	const ssize_t ret = cdev_read(cdev_of(fs), buf, bytes,
				      static_cast<loff_t>(sector) * FAT_SECTOR_SIZE, 0);
	if (ret == static_cast<ssize_t>(bytes))
		return 0;
	return ret < 0 ? static_cast<int>(ret) : -EIO;
}

u64 disk_sectors(FATFS *fs)
{
	const loff_t size = cdev_of(fs)->size;
	return size > 0 ? static_cast<u64>(size) / FAT_SECTOR_SIZE : 0;
}

u16 ff_convert(u16 src, unsigned int dir)
{
	return src <= 0x80 ? src : '?';
}

u16 ff_wtoupper(u16 chr)
{
	if (chr > 0x80)
		return '?';
	return chr < 0x80 ? toupper(static_cast<unsigned char>(chr)) : chr;
}

static int fat_probe(device_d *dev)
{
	fs_device_d *fsdev = fs_device_of(dev);
	const char *name = fsdev->backingstore;
	if (!strncmp(name, "/dev/", 5))
		name += 5;

	fat_priv *priv = static_cast<fat_priv *>(xzalloc(sizeof(*priv)));
	scope_exit free_priv([&] { free(priv); });
	priv->cdev = cdev_open(name, O_RDWR);
	if (!priv->cdev)
		return -ENOENT;
	// A volume that did not mount wrote nothing: nothing to report.
	scope_exit close_cdev([&] { (void)cdev_close(priv->cdev); });
	priv->fat.userdata = priv->cdev;
	if (int ret = f_mount(&priv->fat))
		return ret;
	close_cdev.release();
	free_priv.release();
	dev->priv = priv;
	return 0;
}

static void fat_remove(device_d *dev)
{
	fat_priv *priv = priv_of(dev);
	// The volume is read only, and the mount goes in any case: chunks whose
	// write-back fails stay dirty for the device's next flush.
	(void)cdev_close(priv->cdev);
	free(priv);
	dev->priv = nullptr;
}

static int fat_open(device_d *dev, FILE *f, const char *path)
{
	FIL *fil = static_cast<FIL *>(xzalloc(sizeof(*fil)));
	int ret = f_open(&priv_of(dev)->fat, fil, path, FA_READ);
	if (!ret && (f->flags & O_APPEND))
		ret = f_lseek(fil, fil->fsize);
	if (ret) {
		free(fil);
		return -EINVAL;
	}
	f->inode = fil;
	f->size = fil->fsize;
	return 0;
}

static int fat_close(device_d *dev, FILE *f)
{
	FIL *fil = static_cast<FIL *>(f->inode);
	(void)f_close(fil);
	free(fil);
	(void)cdev_flush(priv_of(dev)->cdev);
	return 0;
}

static int fat_read(device_d *dev, FILE *f, void *buf, size_t insize)
{
	FIL *fil = static_cast<FIL *>(f->inode);
	// Files are at most 4 GiB - 1 long; the core cut the count to the size.
	const u32 count = insize > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(insize);
	u32 done = 0;
	int ret = f_read(fil, buf, count, &done);
	return ret ? ret : static_cast<int>(done);
}

static loff_t fat_lseek(device_d *dev, FILE *f, loff_t pos)
{
	FIL *fil = static_cast<FIL *>(f->inode);
	int ret = f_lseek(fil, static_cast<u32>(pos));
	if (ret)
		return ret;
	f->pos = pos;
	return pos;
}

static int fat_stat(device_d *dev, const char *path, struct stat *s)
{
	FILINFO info{};
	int ret = f_stat(&priv_of(dev)->fat, path, &info);
	if (ret)
		return ret;
	s->st_mode = (info.fattrib & AM_DIR) ? S_IFDIR | 0777 : S_IFREG | 0777;
	s->st_size = info.fsize;
	// A directory is known by its first cluster (0 for an empty file).
	s->st_ino = info.fclust;
	return 0;
}

static DIR *fat_opendir(device_d *dev, const char *path)
{
	if (!path)
		path = "/";
	FF_DIR *dj = static_cast<FF_DIR *>(xzalloc(sizeof(*dj)));
	if (f_opendir(&priv_of(dev)->fat, dj, path)) {
		free(dj);
		return nullptr;
	}
	DIR *d = static_cast<DIR *>(xzalloc(sizeof(*d)));
	d->priv = dj;
	return d;
}

// Names that cannot be a path component, or that would mean the
// directory itself or its parent: the disk may hold anything.
static bool name_offered(const char *name)
{
	if (!name[0] || !strcmp(name, ".") || !strcmp(name, ".."))
		return false;
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++)
		if (*p < 0x20 || *p == 0x7F || *p == '/' || *p == '\\')
			return false;
	return true;
}

static dirent *fat_readdir(device_d *dev, DIR *d)
{
	FF_DIR *dj = static_cast<FF_DIR *>(d->priv);
	char lfname[READDIR_LFN_SIZE];

	for (;;) {
		FILINFO info{};
		info.lfname = lfname;
		info.lfsize = sizeof(lfname);
		if (f_readdir(dj, &info) || !info.fname[0])
			return nullptr;
		const char *name = lfname[0] ? lfname : info.fname;
		if (!name_offered(name))
			continue;
		strncpy(d->d.d_name, name, sizeof(d->d.d_name) - 1);
		d->d.d_name[sizeof(d->d.d_name) - 1] = 0;
		return &d->d;
	}
}

static int fat_closedir(device_d *dev, DIR *d)
{
	free(d->priv);
	free(d);
	return 0;
}

constinit static fs_driver_d fat_driver = {
	.open = fat_open,
	.close = fat_close,
	.read = fat_read,
	.lseek = fat_lseek,
	.opendir = fat_opendir,
	.readdir = fat_readdir,
	.closedir = fat_closedir,
	.stat = fat_stat,
	.drv = {
		.name = "fat",
		.probe = fat_probe,
		.remove = fat_remove,
	},
	.type = filetype_fat,
};

int fat_init()
{
	return register_fs_driver(&fat_driver);
}
coredevice_initcall(fat_init);

} // namespace vexmoor
