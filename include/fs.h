// The file calls: one tree of paths over the mounted file systems.
#pragma once

#include "types.h"

namespace vexmoor {

using mode_t = unsigned int;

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

constexpr mode_t S_IFMT = 0xf000;
constexpr mode_t S_IFIFO = 0x1000;
constexpr mode_t S_IFCHR = 0x2000;
constexpr mode_t S_IFDIR = 0x4000;
constexpr mode_t S_IFBLK = 0x6000;
constexpr mode_t S_IFREG = 0x8000;
constexpr mode_t S_IFLNK = 0xa000;
constexpr mode_t S_IFSOCK = 0xc000;

constexpr bool S_ISDIR(mode_t m) { return (m & S_IFMT) == S_IFDIR; }
constexpr bool S_ISREG(mode_t m) { return (m & S_IFMT) == S_IFREG; }
constexpr bool S_ISLNK(mode_t m) { return (m & S_IFMT) == S_IFLNK; }

constexpr int O_RDONLY = 0;
constexpr int O_WRONLY = 1;
constexpr int O_RDWR = 2;
constexpr int O_ACCMODE = 3;
constexpr int O_CREAT = 0x40;
constexpr int O_TRUNC = 0x200;
constexpr int O_APPEND = 0x400;

int open(const char *pathname, int flags, ...);
int close(int fd);

int stat(const char *filename, struct stat *s);
int lstat(const char *filename, struct stat *s);
// 0 or a negative error; copies at most bufsiz bytes of the link text and
// does not terminate it.
int readlink(const char *pathname, char *buf, size_t bufsiz);

const char *getcwd();
// The absolute path that the link text symlink names for a link at
// pathname: a new string, null when it cannot be allocated.
char *normalise_link(const char *pathname, const char *symlink);
// The mount point of the mount serving path (not a copy).
char *get_mounted_path(const char *path);

} // namespace vexmoor
