// The file system core: the "fs" bus on which file system types are drivers
// and mounts are devices, mounting and unmounting, finding the mount that
// serves a path, and the calls on paths and directories.

#include "cdev.h"
#include "fs-private.h"
#include "init.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

constinit static intrusive_list<&fs_device_d::list> fs_device_list;

// The file system types, in registration order.
constinit static intrusive_list<&fs_driver_d::list> fs_drivers;

static fs_driver_d *fs_driver_of_drv(const driver_d *drv)
{
	for (fs_driver_d &fsdrv : fs_drivers)
		if (&fsdrv.drv == drv)
			return &fsdrv;
	return nullptr;
}
constinit static fs_device_d *fs_dev_root;

intrusive_list<&fs_device_d::list> &fs_mounts()
{
	return fs_device_list;
}

fs_device_d *fs_root()
{
	return fs_dev_root;
}

void for_each_mount(void (*fn)(const mount_entry &m))
{
	for (fs_device_d &fsdev : fs_device_list) {
		// A card partition's character device belongs to the card.
		const mount_entry m = {
			.device = fsdev.cdev && fsdev.cdev->dev ? dev_name(fsdev.cdev->dev) : "none",
			.path = fsdev.path,
			.type = fsdev.dev.name,
		};
		fn(m);
	}
}

static int fs_match(device_d *dev, driver_d *drv)
{
	return strcmp(dev->name, drv->name) ? -1 : 0;
}

static int fs_probe(device_d *dev)
{
	fs_device_d *fsdev = fs_device_of(dev);
	int ret = dev->driver->probe ? dev->driver->probe(dev) : 0;
	if (ret)
		return ret;

	fsdev->driver = fs_driver_of_drv(dev->driver);
	fs_device_list.push_back(*fsdev);
	if (!fs_dev_root)
		fs_dev_root = fsdev;
	return 0;
}

// The record itself is freed by whoever unregistered the device, once the
// device model has let go of it.
static void fs_remove(device_d *dev)
{
	fs_device_d *fsdev = fs_device_of(dev);
	if (!fsdev->driver)
		return;
	if (dev->driver->remove)
		dev->driver->remove(dev);
	fs_device_list.remove(*fsdev);
	fsdev->driver = nullptr;
	if (fs_dev_root == fsdev)
		fs_dev_root = nullptr;
}

constinit static bus_type fs_bus = {
	.name = "fs",
	.match = fs_match,
	.probe = fs_probe,
	.remove = fs_remove,
};

int fs_bus_init()
{
	return bus_register(&fs_bus);
}
pure_initcall(fs_bus_init);

int register_fs_driver(fs_driver_d *fsdrv)
{
	fsdrv->drv.bus = &fs_bus;
	fs_drivers.push_back(*fsdrv);
	int ret = register_driver(&fsdrv->drv);
	if (ret)
		fs_drivers.remove(*fsdrv);
	return ret;
}

void unregister_fs_driver(fs_driver_d *fsdrv)
{
	unregister_driver(&fsdrv->drv);
	fs_drivers.remove(*fsdrv);
}

fs_driver_d *fs_driver_for_type(filetype type)
{
	for (fs_driver_d &fsdrv : fs_drivers)
		if (fsdrv.type == type)
			return &fsdrv;
	return nullptr;
}

static bool claims(const char *mountpoint, const char *path)
{
	size_t len = strlen(mountpoint);
	return !strncmp(mountpoint, path, len) && (path[len] == '/' || path[len] == 0);
}

fs_device_d *fs_mount_of(const char *path, const char **rel)
{
	for (fs_device_d &fsdev : fs_device_list) {
		if (&fsdev == fs_dev_root || !claims(fsdev.path, path))
			continue;
		if (rel)
			*rel = path + strlen(fsdev.path);
		return &fsdev;
	}
	if (rel)
		*rel = path;
	return fs_dev_root;
}

fs_device_d *fs_lookup(const char *path, const char **rel)
{
	automount_mount(path, 0);
	return fs_mount_of(path, rel);
}

// The calls below on paths that are normalised already, so that one call
// normalises its path once.
static int lookup(const char *p, struct stat *s, fs_device_d **mnt, const char **mrel);
static int check_prereq(const char *p, unsigned int flags);
static DIR *open_dir(const char *p);

// Before anything is mounted the root's mount point is "/" all the same, so
// that callers never see null.
constinit static char root_path[] = "/";

// What a file call that takes a path holds while it runs: one
// automount_lookup, and the path made absolute and plain, which it reads as
// (freed when the call ends).
class call_path {
public:
	explicit call_path(const char *path) : p_(normalise_path(path)) {}
	~call_path() { free(p_); }
	call_path(const call_path &) = delete;
	call_path &operator=(const call_path &) = delete;

	operator const char *() const { return p_; }

private:
	automount_lookup lookup_guard_;
	char *p_;
};

char *get_mounted_path(const char *path)
{
	call_path p(path);
	// A path the heap cannot hold is served by no mount of its own.
	if (!p)
		return root_path;
	fs_device_d *fsdev = fs_lookup(p, nullptr);
	return fsdev ? fsdev->path : root_path;
}

// Frees a mount that the device model no longer refers to, and ends the
// open it held on its device.
static void free_mount(fs_device_d *fsdev)
{
	// The mount is gone whatever the device says: a block device whose
	// write-back fails keeps the chunks dirty, and the next flush tries
	// them again.
	if (fsdev->cdev)
		(void)cdev_close(fsdev->cdev);
	free(fsdev->path);
	free(fsdev->backingstore);
	free(fsdev);
}

// The name of the first file system type, in registration order, that
// claims the contents of device; null when none does.
static const char *detect_fs_type(const char *device)
{
	int type = file_name_detect_type(device);
	if (type <= filetype_unknown)
		return nullptr;
	fs_driver_d *fsdrv = fs_driver_for_type(static_cast<filetype>(type));
	return fsdrv ? fsdrv->drv.name : nullptr;
}

int mount(const char *device, const char *fsname, const char *path)
{
	call_path p(path);
	if (!p)
		return fs_err(-ENOMEM);

	if (!fs_dev_root) {
		if (strcmp(p, "/"))
			return fs_err(-ENOTDIR);
	} else {
		// A second file system on "/" would never serve a path and could
		// never be unmounted: the root always claims "/" first.
		if (fs_lookup(p, nullptr) != fs_dev_root || !strcmp(p, "/")) {
			printf("sorry, no nested mounts\n");
			return fs_err(-EBUSY);
		}
		int ret = check_prereq(p, S_IFDIR);
		if (ret)
			return fs_err(ret);
	}

	if (!fsname) {
		fsname = detect_fs_type(device);
		// A device that is there but holds nothing known is no missing
		// device.
		if (!fsname) {
			struct stat s;
			int err = stat(device, &s);
			return err ? err : fs_err(-EINVAL);
		}
	}

	// A mount holds an open on the device it stands on, so that the device
	// cannot go while mounted.
	cdev *c = strncmp(device, "/dev/", 5) ? nullptr : cdev_by_name(device + 5);
	if (c)
		if (int ret = cdev_open_device(c, O_RDONLY))
			return fs_err(ret);

	// The device's and the mount point's names are as long as the
	// command's arguments.
	fs_device_d *fsdev = static_cast<fs_device_d *>(xzalloc(sizeof(*fsdev)));
	fsdev->dev.type_data = fsdev;
	fsdev->backingstore = strdup(device);
	fsdev->path = strdup(p);
	if (!fsdev->backingstore || !fsdev->path) {
		if (c)
			(void)cdev_close(c);
		free(fsdev->backingstore);
		free(fsdev->path);
		free(fsdev);
		return fs_err(-ENOMEM);
	}
	strncpy(fsdev->dev.name, fsname, sizeof(fsdev->dev.name) - 1);
	fsdev->dev.id = get_free_deviceid(fsdev->dev.name);
	fsdev->dev.bus = &fs_bus;
	if (c) {
		fsdev->cdev = c;
		fsdev->dev.parent = c->dev;
		fsdev->parent_device = c->dev;
	}

	int ret = register_device(&fsdev->dev);
	if (ret) {
		free_mount(fsdev);
		return fs_err(ret);
	}
	if (!fsdev->dev.driver) {
		(void)unregister_device(&fsdev->dev); // a registered device: cannot fail
		free_mount(fsdev);
		return fs_err(-EINVAL);
	}
	return 0;
}

int umount(const char *path)
{
	call_path p(path);
	if (!p)
		return fs_err(-ENOMEM);
	fs_device_d *found = nullptr;

	for (fs_device_d &fsdev : fs_device_list)
		if (!strcmp(fsdev.path, p)) {
			found = &fsdev;
			break;
		}

	// A path that is there but where nothing is mounted is not mounted;
	// one that is not there is missing.
	if (!found) {
		struct stat s;
		int err = lookup(p, &s, nullptr, nullptr);
		return err ? err : fs_err(-EINVAL);
	}
	if (found == fs_dev_root && fs_device_list.first() != fs_device_list.last())
		return fs_err(-EBUSY);
	// Descriptors and directories keep pointers to the mount's device.
	if (found->open_dirs || fs_files_open_on(found))
		return fs_err(-EBUSY);

	(void)unregister_device(&found->dev); // a registered device: cannot fail
	free_mount(found);
	return 0;
}

// The file at the normalised path p, lstat'ed into s; with mnt, also the
// mount that serves p and the path as its driver sees it (null when nothing
// is mounted). The one lookup of a path: automount, the mount, the driver.
static int lookup(const char *p, struct stat *s, fs_device_d **mnt, const char **mrel)
{
	automount_mount(p, 1);
	memset(s, 0, sizeof(*s));

	const char *rel;
	fs_device_d *fsdev = fs_mount_of(p, &rel);
	if (mnt) {
		*mnt = fsdev;
		*mrel = rel;
	}
	if (!fsdev)
		return fs_err(-ENOENT);
	// A mount point is what the root's entry for it says.
	if (fsdev != fs_dev_root && !*rel) {
		fsdev = fs_dev_root;
		rel = p;
	}
	if (!fsdev || !fsdev->driver->stat)
		return fs_err(-ENOENT);
	int ret = fsdev->driver->stat(&fsdev->dev, rel, s);
	// Inode numbers are the driver's, unique within its mount.
	s->st_dev = reinterpret_cast<unsigned long>(fsdev);
	return fs_err(ret);
}

int lstat(const char *filename, struct stat *s)
{
	call_path p(filename);
	if (!p)
		return fs_err(-ENOMEM);
	return lookup(p, s, nullptr, nullptr);
}

// The directory that holds the normalised path p, as a new string; null
// when the heap cannot hold it.
static char *parent_of(const char *p)
{
	char *parent = strdup(p);
	if (!parent)
		return nullptr;
	char *slash = strrchr(parent, '/');
	if (slash == parent)
		slash[1] = 0;
	else if (slash)
		*slash = 0;
	return parent;
}

int fs_check_parent(const char *p)
{
	char *parent = parent_of(p);
	if (!parent)
		return -ENOMEM;
	struct stat s;
	int ret = lookup(parent, &s, nullptr, nullptr);
	free(parent);
	if (ret)
		return -ENOENT;
	return S_ISREG(s.st_mode) ? -ENOTDIR : 0;
}

char *fs_resolve_link(const char *filename, struct stat *s, int *err, fs_device_d **mnt,
		      const char **rel)
{
	char *p = normalise_path(filename);
	if (!p) {
		memset(s, 0, sizeof(*s));
		if (mnt) {
			*mnt = nullptr;
			*rel = nullptr;
		}
		*err = fs_err(-ENOMEM);
		return nullptr;
	}
	fs_device_d *fsdev;
	const char *r;
	*err = lookup(p, s, &fsdev, &r);
	if (mnt) {
		*mnt = fsdev;
		*rel = r;
	}
	if (*err || !S_ISLNK(s->st_mode))
		return p;

	// A link is never a mount point (those are directories): the mount that
	// serves it holds it.
	char *text = static_cast<char *>(xzalloc(CWD_SIZE));
	int ret = fsdev->driver->readlink ? fsdev->driver->readlink(&fsdev->dev, r, text, CWD_SIZE - 1)
					  : -ENOSYS;
	char *target = ret ? nullptr : fs_link_target(p, text);
	free(text);
	if (ret) {
		*err = fs_err(ret);
		return p;
	}
	free(p);
	if (!target) {
		*err = fs_err(-ENOMEM);
		return nullptr;
	}
	*err = lookup(target, s, mnt, rel);
	return target;
}

bool same_file(const char *a, const char *b)
{
	automount_lookup lookup_guard;
	struct stat s;
	int err_a, err_b;
	char *pa = fs_resolve_link(a, &s, &err_a, nullptr, nullptr);
	char *pb = fs_resolve_link(b, &s, &err_b, nullptr, nullptr);
	bool same = pa && pb && !err_a && !err_b && !strcmp(pa, pb);
	free(pa);
	free(pb);
	return same;
}

int stat(const char *filename, struct stat *s)
{
	automount_lookup lookup_guard;
	int err;
	free(fs_resolve_link(filename, s, &err, nullptr, nullptr));
	return err;
}

static int check_prereq(const char *p, unsigned int flags)
{
	struct stat s;

	if (lookup(p, &s, nullptr, nullptr))
		return (flags & S_MUST_NOT_EXIST) ? 0 : -ENOENT;
	if (flags & S_MUST_NOT_EXIST)
		return -EEXIST;
	if (flags == S_MUST_EXIST)
		return 0;

	if (S_ISDIR(s.st_mode)) {
		if (flags & S_IFREG)
			return -EISDIR;
		if (flags & S_MUST_BE_EMPTY) {
			DIR *d = open_dir(p);
			if (!d) {
				errno = ENOENT;
				return 0;
			}
			int ret = 0;
			while (dirent *e = readdir(d))
				if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) {
					ret = -ENOTEMPTY;
					break;
				}
			(void)closedir(d); // a listing has nothing to lose
			return ret;
		}
	}
	if ((flags & S_IFDIR) && S_ISREG(s.st_mode))
		return -ENOTDIR;
	return 0;
}

int path_check_prereq(const char *path, unsigned int flags)
{
	call_path p(path);
	if (!p)
		return fs_err(-ENOMEM);
	return check_prereq(p, flags);
}

// The driver operation op on p (normalised) in the mount it lies in, with
// the path as that driver sees it and then args: no_fs when no mount serves
// p, no_op when the mount's driver has no such operation.
template <auto op, typename... Args>
static int call_at_path(const char *p, int no_fs, int no_op, Args... args)
{
	const char *rel;
	fs_device_d *fsdev = fs_lookup(p, &rel);
	if (!fsdev)
		return fs_err(no_fs);
	if (!(fsdev->driver->*op))
		return fs_err(no_op);
	return fs_err((fsdev->driver->*op)(&fsdev->dev, rel, args...));
}

int mkdir(const char *pathname, mode_t mode)
{
	call_path p(pathname);
	if (!p)
		return fs_err(-ENOMEM);

	int ret = fs_check_parent(p);
	if (ret)
		return fs_err(ret);
	ret = check_prereq(p, S_MUST_NOT_EXIST);
	if (ret)
		return fs_err(ret);

	return call_at_path<&fs_driver_d::mkdir>(p, -ENOENT, -EROFS);
}

int rmdir(const char *pathname)
{
	call_path p(pathname);
	if (!p)
		return fs_err(-ENOMEM);

	struct stat s;
	if (!lookup(p, &s, nullptr, nullptr) && !S_ISDIR(s.st_mode))
		return fs_err(-ENOTDIR);
	int ret = check_prereq(p, S_IFDIR | S_MUST_BE_EMPTY);
	if (ret)
		return fs_err(ret);

	return call_at_path<&fs_driver_d::rmdir>(p, -ENODEV, -EROFS);
}

int unlink(const char *pathname)
{
	call_path p(pathname);
	if (!p)
		return fs_err(-ENOMEM);

	// What is missing is missing, and a type that cannot remove is
	// read-only, as for mkdir and rmdir.
	struct stat s;
	if (int err = lookup(p, &s, nullptr, nullptr))
		return err;
	if (S_ISDIR(s.st_mode))
		return fs_err(-EINVAL);

	return call_at_path<&fs_driver_d::unlink>(p, -ENOENT, -EROFS);
}

int symlink(const char *pathname, const char *newpath)
{
	automount_lookup lookup_guard;
	struct stat s;
	if (!stat(pathname, &s) && S_ISDIR(s.st_mode))
		return fs_err(-ENOSYS);

	char *p = normalise_path(newpath);
	scope_exit free_p([&] { free(p); });
	if (!p)
		return fs_err(-ENOMEM);
	if (!lookup(p, &s, nullptr, nullptr))
		return fs_err(-EEXIST);

	const char *rel;
	fs_device_d *fsdev = fs_lookup(p, &rel);
	if (!fsdev)
		return fs_err(-ENODEV);
	if (!fsdev->driver->symlink)
		return fs_err(-EPERM);
	return fs_err(fsdev->driver->symlink(&fsdev->dev, pathname, rel));
}

int readlink(const char *pathname, char *buf, size_t bufsiz)
{
	call_path p(pathname);
	if (!p)
		return fs_err(-ENOMEM);

	struct stat s;
	if (lookup(p, &s, nullptr, nullptr))
		return fs_err(-ENOENT);
	if (S_ISDIR(s.st_mode))
		return fs_err(-EISDIR);

	return call_at_path<&fs_driver_d::readlink>(p, -ENODEV, -ENOSYS, buf, bufsiz);
}

static DIR *open_dir(const char *p)
{
	int ret = check_prereq(p, S_IFDIR);
	if (ret) {
		fs_err(ret);
		return nullptr;
	}

	const char *rel;
	fs_device_d *fsdev = fs_lookup(p, &rel);
	if (!fsdev) {
		fs_err(-ENOENT);
		return nullptr;
	}
	DIR *d = fsdev->driver->opendir ? fsdev->driver->opendir(&fsdev->dev, rel) : nullptr;
	if (!d) {
		fs_err(-EINVAL);
		return nullptr;
	}
	d->dev = &fsdev->dev;
	d->fsdrv = fsdev->driver;
	fsdev->open_dirs++;
	return d;
}

DIR *opendir(const char *pathname)
{
	call_path p(pathname);
	if (!p) {
		fs_err(-ENOMEM);
		return nullptr;
	}
	return open_dir(p);
}

dirent *readdir(DIR *dir)
{
	if (!dir)
		return nullptr;
	dirent *e = dir->fsdrv->readdir(dir->dev, dir);
	if (!e)
		errno = EBADF;
	return e;
}

int closedir(DIR *dir)
{
	if (!dir)
		return fs_err(-EBADF);
	fs_device_of(dir->dev)->open_dirs--;
	return fs_err(dir->fsdrv->closedir(dir->dev, dir));
}

int chdir(const char *pathname)
{
	call_path p(pathname);
	if (!p)
		return fs_err(-ENOMEM);

	int ret = check_prereq(p, S_IFDIR);
	if (ret)
		return fs_err(ret);
	return fs_err(fs_set_cwd(p));
}

// The root file system and the device files, before any driver creates a
// device file. Failures show in what is missing later.
static int mount_root()
{
	(void)mount("none", "ramfs", "/");
	(void)mkdir("/dev", 0);
	(void)mount("none", "devfs", "/dev");
	return 0;
}
fs_initcall(mount_root);

} // namespace vexmoor
