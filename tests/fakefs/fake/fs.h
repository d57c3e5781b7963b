// Test double of the file calls: the names and signatures of the loader's
// file layer, served by the host's file system below a test directory.
#pragma once

#include "cdev.h"
#include "fcntl.h"
#include "types.h"

#undef SEEK_SET
#undef SEEK_CUR
#undef SEEK_END
// One above the POSIX values 0, 1 and 2; the double's lseek() subtracts 1 before it calls the
// host. The host's macros are undefined first, or they would clash with these.
#define SEEK_SET 1
#define SEEK_CUR 2
#define SEEK_END 3

namespace vexmoor {

using mode_t = unsigned int;

// The top four bits of a mode are the file type: 0xa1ff & 0xf000 is 0xa000, a link.
constexpr u16 FAKE_S_IFMT = 0xf000;
constexpr bool S_ISDIR(unsigned m) { return (m & FAKE_S_IFMT) == 0x4000; }
constexpr bool S_ISREG(unsigned m) { return (m & FAKE_S_IFMT) == 0x8000; }
constexpr bool S_ISLNK(unsigned m) { return (m & FAKE_S_IFMT) == 0xa000; }

// The double fills in only st_mode and st_size and leaves the other fields zero.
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

// Owns the host's stream until closedir(). The entry is reused, so each readdir() overwrites the
// name returned before.
struct dir {
	void *host;
	dirent d;
};
using DIR = dir;

int open(const char *pathname, int flags, ...);
int close(int fd);
ssize_t read(int fd, void *buf, size_t count);
ssize_t write(int fd, const void *buf, size_t count);
loff_t lseek(int fd, loff_t offset, int whence);
int erase(int fd, size_t count, unsigned long offset);
int protect(int fd, size_t count, unsigned long offset, int prot);
int stat(const char *filename, struct stat *s);
int lstat(const char *filename, struct stat *s);
int mkdir(const char *pathname, mode_t mode);
int unlink(const char *pathname);
int rmdir(const char *pathname);
int symlink(const char *pathname, const char *newpath);
// Success gives 0 and not the length, and no terminator is added, so callers need a zeroed buffer.
int readlink(const char *pathname, char *buf, size_t bufsiz);
DIR *opendir(const char *pathname);
dirent *readdir(DIR *dir);
int closedir(DIR *dir);

} // namespace vexmoor
