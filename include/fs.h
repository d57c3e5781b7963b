// The file calls, for their users: one tree of paths over the mounted file
// systems, file descriptors, directories, mounting and automount. What a
// file system type implements is in fs-driver.h.
#pragma once

#include "errno.h"
#include "fcntl.h"
#include "linux/stat.h"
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

// An open directory; its record is the file system driver's business.
struct dir;
using DIR = dir;

// Start-up: the bus (first level) and the descriptor table and current
// directory (second level). Reachable for tests, which have no start-up.
[[nodiscard]] int fs_bus_init();
[[nodiscard]] int init_fs();

[[nodiscard]] int mount(const char *device, const char *fsname, const char *path);
[[nodiscard]] int umount(const char *path);
char *get_mounted_path(const char *path);

// What the mount command lists of a mount: the device it stands on (that
// of a card partition is the card's; "none" without one), its mount point
// and its type. Valid during the call only.
struct mount_entry {
	const char *device;
	const char *path;
	const char *type;
};
// Calls fn for every mount, oldest first.
void for_each_mount(void (*fn)(const mount_entry &m));

[[nodiscard]] int open(const char *pathname, int flags, ...);
// The descriptor is gone whatever the result, which says whether what was
// written reached the file (a block device writes back here).
[[nodiscard]] int close(int fd);
[[nodiscard]] ssize_t read(int fd, void *buf, size_t count);
[[nodiscard]] ssize_t write(int fd, const void *buf, size_t count);
[[nodiscard]] loff_t lseek(int fd, loff_t offset, int whence);
[[nodiscard]] int erase(int fd, size_t count, unsigned long offset);
[[nodiscard]] int protect(int fd, size_t count, unsigned long offset, int prot);
// The address of the file's offset 0; all bits set on failure.
[[nodiscard]] void *memmap(int fd, int flags);

[[nodiscard]] int stat(const char *filename, struct stat *s);
[[nodiscard]] int lstat(const char *filename, struct stat *s);
[[nodiscard]] int mkdir(const char *pathname, mode_t mode);
[[nodiscard]] int rmdir(const char *pathname);
[[nodiscard]] int unlink(const char *pathname);
[[nodiscard]] int symlink(const char *pathname, const char *newpath);
// 0 or a negative error; copies at most bufsiz bytes of the link text and
// does not terminate it.
[[nodiscard]] int readlink(const char *pathname, char *buf, size_t bufsiz);
// Null on failure, with errno set.
[[nodiscard]] DIR *opendir(const char *pathname);
// The next entry; null at the end.
dirent *readdir(DIR *dir);
[[nodiscard]] int closedir(DIR *dir);
[[nodiscard]] int chdir(const char *pathname);
const char *getcwd();

[[nodiscard]] int path_check_prereq(const char *path, unsigned int flags);
// Whether two paths open the same file: the same path once normalised and
// a final symbolic link followed, as open does. False when either is missing.
bool same_file(const char *a, const char *b);
char *normalise_path(const char *pathname);
// The absolute path that the link text symlink names for a link at
// pathname: a new string, null when it cannot be allocated.
char *normalise_link(const char *pathname, const char *symlink);
char *mkmodestr(unsigned long mode, char *str);

// The whole file in a new buffer with a zero byte after its contents; null
// on failure.
[[nodiscard]] void *read_file(const char *filename, size_t *size);
[[nodiscard]] int write_file(const char *filename, void *buf, size_t size);

[[nodiscard]] int automount_add(const char *path, const char *cmd);
void automount_remove(const char *path);
void automount_print();

} // namespace vexmoor
