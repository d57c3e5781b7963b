// The "fat" file system type: fits the FAT volume layer to the file calls
// (read-only), reads its sectors from the backing character device, and
// registers the type at start-up.

#include <array>

#include "../fs-private.h"
#include "cdev.h"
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

// The driver's one mapping of its results to error numbers: what a user
// reads is the cause ("No such file or directory", "I/O error"), never a
// number of the format's own. A damaged volume is an I/O error, as the
// data on it cannot be read; names the format cannot hold are "File name
// too long", the number the loader has always given them.
int fat_errno(FRESULT res)
{
	switch (res) {
	case FR_OK:
		return 0;
	case FR_DISK_ERR:
	case FR_INT_ERR:
		return -EIO;
	case FR_NO_FILE:
		return -ENOENT;
	case FR_NOT_DIR:
		return -ENOTDIR;
	case FR_IS_DIR:
		return -EISDIR;
	case FR_INVALID_NAME:
		return -ENAMETOOLONG;
	case FR_EMPTY_NAME:
	case FR_BAD_VOLUME:
		return -EINVAL;
	case FR_DENIED:
		return -EROFS;
	case FR_NO_FILESYSTEM:
		return -ENODEV;
	}
	return -EIO;
}

FRESULT disk_read(FATFS *fs, u8 *buf, u32 sector, u32 count)
{
	const size_t bytes = static_cast<size_t>(count) * FAT_SECTOR_SIZE;
	const ssize_t ret = cdev_read(cdev_of(fs), buf, bytes,
				      static_cast<loff_t>(sector) * FAT_SECTOR_SIZE, 0);
	return ret == static_cast<ssize_t>(bytes) ? FR_OK : FR_DISK_ERR;
}

u64 disk_sectors(FATFS *fs)
{
	const loff_t size = cdev_of(fs)->size;
	return size > 0 ? static_cast<u64>(size) / FAT_SECTOR_SIZE : 0;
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
	if (int ret = fat_errno(f_mount(&priv->fat)))
		return ret;
	close_cdev.release();
	free_priv.release();
	dev->priv = priv;
	return 0;
}

static void fat_remove(device_d *dev)
{
	fat_priv *priv = priv_of(dev);
	dir_index_drop(&priv->fat);
	// The volume is read only, and the mount goes in any case: chunks whose
	// write-back fails stay dirty for the device's next flush.
	(void)cdev_close(priv->cdev);
	free(priv);
	dev->priv = nullptr;
}

static int fat_open(device_d *dev, FILE *f, const char *path)
{
	FIL *fil = static_cast<FIL *>(xzalloc(sizeof(*fil)));
	FRESULT res = f_open(&priv_of(dev)->fat, fil, path, FA_READ);
	if (res == FR_OK && (f->flags & O_APPEND))
		res = f_lseek(fil, fil->fsize);
	// What went wrong, as it was: a card that cannot be read is no
	// invalid argument.
	if (res != FR_OK) {
		free(fil);
		return fat_errno(res);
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
	FRESULT res = f_read(fil, buf, count, &done);
	return res != FR_OK ? fat_errno(res) : static_cast<int>(done);
}

static loff_t fat_lseek(device_d *dev, FILE *f, loff_t pos)
{
	FIL *fil = static_cast<FIL *>(f->inode);
	if (FRESULT res = f_lseek(fil, static_cast<u32>(pos)); res != FR_OK)
		return fat_errno(res);
	f->pos = pos;
	return pos;
}

static int fat_stat(device_d *dev, const char *path, struct stat *s)
{
	FILINFO info{};
	if (FRESULT res = f_stat(&priv_of(dev)->fat, path, &info); res != FR_OK)
		return fat_errno(res);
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
	if (f_opendir(&priv_of(dev)->fat, dj, path) != FR_OK) {
		free(dj);
		return nullptr;
	}
	DIR *d = static_cast<DIR *>(xzalloc(sizeof(*d)));
	d->priv = dj;
	return d;
}

// Names that cannot be a path component, or that would mean the
// directory itself or its parent: the disk may hold anything. One look-up
// a byte (every listed name comes here); the end of the name stops it too.
static bool name_offered(const char *name)
{
	static constexpr std::array<bool, 256> stops = [] {
		std::array<bool, 256> t{};
		for (unsigned c = 0; c < 0x20; c++)
			t[c] = true;
		t[0x7F] = t['/'] = t['\\'] = true;
		return t;
	}();
	if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])))
		return false;
	const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
	while (!stops[*p])
		p++;
	return !*p && p != reinterpret_cast<const unsigned char *>(name);
}

static dirent *fat_readdir(device_d *dev, DIR *d)
{
	FF_DIR *dj = static_cast<FF_DIR *>(d->priv);
	char lfname[READDIR_LFN_SIZE];

	for (;;) {
		FILINFO info{};
		info.lfname = lfname;
		info.lfsize = sizeof(lfname);
		if (f_readdir(dj, &info) != FR_OK || !info.fname[0])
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
