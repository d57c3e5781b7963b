// The file calls: one tree of paths over the mounted file systems, file
// descriptors, mounting and automount, and the file system types as drivers
// on the "fs" bus.
#pragma once

#include "cdev.h"
#include "driver.h"
#include "errno.h"
#include "fcntl.h"
#include "filetype.h"
#include "linux/stat.h"
#include "intrusive_list.h"
#include "types.h"

// The system's own origins are one above the POSIX numbers. A host header of
// the simulation may have defined the POSIX ones before; code that includes
// this header means these.
#undef SEEK_SET
#undef SEEK_CUR
#undef SEEK_END
#define SEEK_SET 1
#define SEEK_CUR 2
#define SEEK_END 3

// The C library of the host names the time fields of its own stat record
// through macros; this record has the plain fields.
#undef st_atime
#undef st_mtime
#undef st_ctime

namespace vexmoor {

using mode_t = unsigned int;

// A file without a fixed length: no bound applies to its positions.
constexpr loff_t STREAM_SIZE = -1;
constexpr int MAX_FILES = 128;
// The current directory's buffer.
constexpr size_t CWD_SIZE = 1024;

constexpr unsigned long FS_NEEDS_NO_DEVICE = 1;

// Prerequisites of path_check_prereq, beside the file type bits.
constexpr unsigned S_MUST_NOT_EXIST = 0x20000000;
constexpr unsigned S_MUST_EXIST = 0x40000000;
constexpr unsigned S_MUST_BE_EMPTY = 0x80000000;

struct stat {
	unsigned long st_dev;
	unsigned long st_ino;
	u16 st_mode;
	unsigned st_nlink;
	unsigned st_uid;
	unsigned st_gid;
	unsigned long st_rdev;
	loff_t st_size;
	unsigned long st_blksize;
	unsigned long st_blocks;
	unsigned long st_atime;
	unsigned long st_mtime;
	unsigned long st_ctime;
};

struct dirent {
	char d_name[256];
};

struct fs_driver_d;

struct dir {
	device_d *dev;
	fs_driver_d *fsdrv;
	void *node;
	dirent d;
	void *priv;
};
using DIR = dir;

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
	struct cdev *cdev;
	char *path;
	device_d *parent_device;
	list_node list; // in fs_device_list, while mounted
	// Directories open on this mount: a mount with open directories or
	// descriptors cannot go.
	int open_dirs;
};

constexpr unsigned AUTOMOUNT_NO_DIR = 1;

struct automount {
	char *path;
	char *cmd;
	list_node list; // in automount_list
	unsigned int flags;
	// Set while the command runs, so that the command's own lookups do not
	// start it again.
	bool running;
	// Removed while its command ran: freed when the command returns.
	bool removed;
	// Its command failed during the file call under way: the rest of that
	// call does not run it again.
	bool failed;
};

extern bus_type fs_bus;
extern intrusive_list<&fs_device_d::list> fs_device_list;
extern intrusive_list<&automount::list> automount_list;
extern fs_device_d *fs_dev_root;

// Start-up: the bus (first level) and the descriptor table and current
// directory (second level). Reachable for tests, which have no start-up.
int fs_bus_init();
int init_fs();

int register_fs_driver(fs_driver_d *fsdrv);
// Takes the type off the registries; nothing may be mounted with it.
void unregister_fs_driver(fs_driver_d *fsdrv);
// The first registered type that claims contents of the given type; null
// when none does.
fs_driver_d *fs_driver_for_type(filetype type);
int mount(const char *device, const char *fsname, const char *path);
int umount(const char *path);
char *get_mounted_path(const char *path);

int open(const char *pathname, int flags, ...);
int close(int fd);
ssize_t read(int fd, void *buf, size_t count);
ssize_t write(int fd, const void *buf, size_t count);
loff_t lseek(int fd, loff_t offset, int whence);
int erase(int fd, size_t count, unsigned long offset);
int protect(int fd, size_t count, unsigned long offset, int prot);
void *memmap(int fd, int flags);

int stat(const char *filename, struct stat *s);
int lstat(const char *filename, struct stat *s);
int mkdir(const char *pathname, mode_t mode);
int rmdir(const char *pathname);
int unlink(const char *pathname);
int symlink(const char *pathname, const char *newpath);
// 0 or a negative error; copies at most bufsiz bytes of the link text and
// does not terminate it.
int readlink(const char *pathname, char *buf, size_t bufsiz);
DIR *opendir(const char *pathname);
dirent *readdir(DIR *dir);
int closedir(DIR *dir);
int chdir(const char *pathname);
const char *getcwd();

int path_check_prereq(const char *path, unsigned int flags);
// Whether two paths open the same file: the same path once normalised and
// a final symbolic link followed, as open does. False when either is missing.
bool same_file(const char *a, const char *b);
char *normalise_path(const char *pathname);
// The absolute path that the link text symlink names for a link at
// pathname: a new string, null when it cannot be allocated.
char *normalise_link(const char *pathname, const char *symlink);
char *mkmodestr(unsigned long mode, char *str);

// The whole file in a new buffer with a zero byte after its contents.
void *read_file(const char *filename, size_t *size);
int write_file(const char *filename, void *buf, size_t size);

int automount_add(const char *path, const char *cmd);
void automount_remove(const char *path);
void automount_print();
void automount_mount(const char *path, int instat);

// The descriptor table's entry for fd, or null when fd is not open.
FILE *fd_to_file(int fd);

// Whether a heap buffer of size + 1 bytes for contents of that length can be
// asked for: the sum does not overflow and fits the malloc area.
bool fs_size_fits_heap(u64 size);

// Character devices over a memory-mapped range (the first resource of
// their device): counts are cut to the range, and the access width of the
// open flags is kept (memcpy_sz's rwsize is one of the O_WIDTH_ values, or
// 0 for plain bytes).
ssize_t mem_read(struct cdev *cdev, void *buf, size_t count, loff_t offset, unsigned long flags);
ssize_t mem_write(struct cdev *cdev, const void *buf, size_t count, loff_t offset,
		  unsigned long flags);
void memcpy_sz(void *dst, const void *src, size_t count, int rwsize);

int ramfs_init();
// The FAT type (registered at start-up by fat_init).
int fat_init();
// Chunks of file contents held by all RAM file systems together.
extern int chunks;

} // namespace vexmoor
