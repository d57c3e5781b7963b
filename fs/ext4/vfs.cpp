// ext2/3/4: the file system type "ext4" on the "fs" bus, read only: mount,
// files, directory listings, stat and readlink.

#include "../fs-private.h"
#include "ext4.h"
#include "init.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

static ext_filesystem *fs_of(device_d *dev)
{
	return static_cast<ext_filesystem *>(dev->priv);
}

static ext2_data *data_of(device_d *dev)
{
	return fs_of(dev)->data;
}

static ext2fs_node *node_of(FILE *f)
{
	return static_cast<ext2fs_node *>(f->inode);
}

static int ext_open(device_d *dev, FILE *f, const char *path)
{
	ext2fs_node *node;
	int ret = ext4fs_open(data_of(dev), path, &node);
	if (ret)
		return ret;
	f->inode = node;
	f->size = node->inode.size;
	return 0;
}

static int ext_close(device_d *dev, FILE *f)
{
	ext4fs_free_node(node_of(f), nullptr);
	return 0;
}

static int ext_read(device_d *dev, FILE *f, void *buf, size_t insize)
{
	if (f->pos < 0)
		return -EINVAL;
	return ext4fs_read_file(node_of(f), static_cast<u64>(f->pos), insize,
				static_cast<char *>(buf));
}

static loff_t ext_lseek(device_d *dev, FILE *f, loff_t pos)
{
	f->pos = pos;
	return pos;
}

// The node of path with its inode read, or the error of the lookup: a
// missing name is -ENOENT, a corrupt directory on the way says so. The
// caller frees the node.
static int ext_lookup(device_d *dev, const char *path, ext2fs_node **node, int *type)
{
	int ret = ext4fs_find_file(path, &data_of(dev)->diropen, node, type);
	if (ret)
		return ret;
	ret = ext4fs_node_inode(*node);
	if (ret)
		ext4fs_free_node(*node, nullptr);
	return ret;
}

// The same when the caller needs no directory entry type.
static int ext_lookup_node(device_d *dev, const char *path, ext2fs_node **node)
{
	int type;
	return ext_lookup(dev, path, node, &type);
}

static int ext_stat(device_d *dev, const char *path, struct stat *s)
{
	ext2fs_node *node;
	if (int ret = ext_lookup_node(dev, path, &node))
		return ret;
	scope_exit free_node([&] { ext4fs_free_node(node, nullptr); });
	s->st_size = node->inode.size;
	s->st_mode = node->inode.mode;
	s->st_ino = node->ino;
	return 0;
}

static DIR *ext_opendir(device_d *dev, const char *path)
{
	ext2fs_node *node;
	int type;
	if (ext_lookup(dev, path, &node, &type))
		return nullptr;
	if (type != FILETYPE_DIRECTORY) {
		ext4fs_free_node(node, nullptr);
		return nullptr;
	}
	ext4fs_dir *ext4_dir = static_cast<ext4fs_dir *>(xzalloc(sizeof(*ext4_dir)));
	ext4_dir->dirnode = node;
	ext4_dir->dir.priv = ext4_dir;
	return &ext4_dir->dir;
}

static dirent *ext_readdir(device_d *dev, DIR *dir)
{
	ext4fs_dir *ext4_dir = static_cast<ext4fs_dir *>(dir->priv);
	ext2_dirent *ent = static_cast<ext2_dirent *>(malloc(sizeof(*ent)));
	if (!ent)
		return nullptr;
	scope_exit free_ent([&] { free(ent); });

	for (;;) {
		if (ext4fs_read_dirent(ext4_dir->dirnode, ext4_dir->fpos, ent))
			return nullptr;
		ext4_dir->fpos += ent->direntlen;
		// Unused entries (deleted ones, the checksum tail, the index
		// blocks of a hashed directory) are stepped over, not an end.
		if (!ent->inode || !ent->namelen)
			continue;
		memcpy(dir->d.d_name, ent->name, size_t{ent->namelen} + 1);
		auto &listed = ext4_dir->dirnode->data->listed;
		listed.valid = true;
		listed.dir_ino = ext4_dir->dirnode->ino;
		listed.ino = ent->inode;
		listed.filetype = ent->filetype;
		memcpy(listed.name, ent->name, size_t{ent->namelen} + 1);
		return &dir->d;
	}
}

static int ext_closedir(device_d *dev, DIR *dir)
{
	ext4fs_dir *ext4_dir = static_cast<ext4fs_dir *>(dir->priv);
	ext4fs_free_node(ext4_dir->dirnode, nullptr);
	free(ext4_dir);
	return 0;
}

static int ext_readlink(device_d *dev, const char *path, char *buf, size_t bufsiz)
{
	ext2fs_node *node;
	if (int ret = ext_lookup_node(dev, path, &node))
		return ret;
	scope_exit free_node([&] { ext4fs_free_node(node, nullptr); });
	if (!S_ISLNK(node->inode.mode))
		return -EINVAL;
	char *text = ext4fs_read_symlink(node);
	if (!text)
		return -ENOENT;
	size_t len = node->inode.size;
	memcpy(buf, text, len < bufsiz ? len : bufsiz);
	free(text);
	return 0;
}

static int ext_probe(device_d *dev)
{
	const char *backingstore = fs_device_of(dev)->backingstore;
	if (!strncmp(backingstore, "/dev/", 5))
		backingstore += 5;

	ext_filesystem *fs = static_cast<ext_filesystem *>(xzalloc(sizeof(*fs)));
	fs->dev = dev;
	fs->cdev = cdev_open(backingstore, O_RDWR);
	if (!fs->cdev) {
		free(fs);
		return -ENOENT;
	}
	int ret = ext4fs_mount(fs);
	if (ret) {
		// A volume that did not mount wrote nothing: nothing to report.
		(void)cdev_close(fs->cdev);
		free(fs);
		return ret;
	}
	dev->priv = fs;
	return 0;
}

static void ext_remove(device_d *dev)
{
	ext_filesystem *fs = fs_of(dev);
	ext4fs_umount(fs);
	// The volume is read only, and the mount goes in any case: chunks whose
	// write-back fails stay dirty for the device's next flush.
	(void)cdev_close(fs->cdev);
	free(fs);
	dev->priv = nullptr;
}

constinit static fs_driver_d ext_driver = {
	.readlink = ext_readlink,
	.open = ext_open,
	.close = ext_close,
	.read = ext_read,
	.lseek = ext_lseek,
	.opendir = ext_opendir,
	.readdir = ext_readdir,
	.closedir = ext_closedir,
	.stat = ext_stat,
	.drv = {
		.name = "ext4",
		.probe = ext_probe,
		.remove = ext_remove,
	},
	.type = filetype_ext,
	.flags = 0,
};

int ext_init()
{
	return register_fs_driver(&ext_driver);
}
coredevice_initcall(ext_init);

} // namespace vexmoor
