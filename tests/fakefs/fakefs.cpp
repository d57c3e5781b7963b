// The test double of the file layer: each call of the loader's file API is
// answered by the host's file system below a test directory, with the
// loader's conventions (negative error results, readlink giving 0, the
// origins of lseek one above POSIX, erase and protect not implemented).
#include <cerrno>
#include <cstdarg>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

// The host's names that the loader's own headers use differently.
#undef S_ISDIR
#undef S_ISREG
#undef S_ISLNK
#undef st_atime
#undef st_mtime
#undef st_ctime

#include "errno.h"
#include "fakefs.h"
#include "fs.h"
#include "libfile.h"
#include "malloc.h"
#include "recursive_action.h"
#include "stdio.h"
#include "string.h"

namespace fakefs {

namespace {
std::string root_dir;
std::map<std::string, vexmoor::cdev> cdevs;
std::vector<partition> parts;
} // namespace

void set_root(const std::string &root)
{
	root_dir = root;
}

std::string host_path(const std::string &path)
{
	return root_dir + path;
}

void clear_cdevs()
{
	cdevs.clear();
	parts.clear();
}

void add_cdev(const std::string &name, long long size)
{
	cdevs[name] = vexmoor::cdev{nullptr, 0, size, 0};
}

const std::vector<partition> &partitions()
{
	return parts;
}

} // namespace fakefs

namespace vexmoor {

namespace {

int fail()
{
	int e = errno;
	errno_value = e;
	return -e;
}

std::string hp(const char *path)
{
	return fakefs::host_path(path);
}

void fill(struct stat *s, const struct ::stat &h)
{
	memset(s, 0, sizeof(*s));
	s->st_mode = static_cast<u16>(h.st_mode);
	s->st_size = h.st_size;
}

} // namespace

int open(const char *pathname, int flags, ...)
{
	int fd = ::open(hp(pathname).c_str(), flags, 0644);
	return fd < 0 ? fail() : fd;
}

int close(int fd)
{
	return ::close(fd) ? fail() : 0;
}

ssize_t read(int fd, void *buf, size_t count)
{
	ssize_t n = ::read(fd, buf, count);
	return n < 0 ? fail() : n;
}

ssize_t write(int fd, const void *buf, size_t count)
{
	ssize_t n = ::write(fd, buf, count);
	return n < 0 ? fail() : n;
}

loff_t lseek(int fd, loff_t offset, int whence)
{
	off_t r = ::lseek(fd, offset, whence - 1);
	if (r < 0) {
		fail();
		return -1;
	}
	return r;
}

int erase(int, size_t, unsigned long)
{
	errno_value = ENOSYS;
	return -ENOSYS;
}

int protect(int, size_t, unsigned long, int)
{
	errno_value = ENOSYS;
	return -ENOSYS;
}

int stat(const char *filename, struct stat *s)
{
	struct ::stat h;
	if (::stat(hp(filename).c_str(), &h))
		return fail();
	fill(s, h);
	return 0;
}

int lstat(const char *filename, struct stat *s)
{
	struct ::stat h;
	if (::lstat(hp(filename).c_str(), &h))
		return fail();
	fill(s, h);
	return 0;
}

bool same_file(const char *a, const char *b)
{
	struct ::stat ha, hb;
	return !::stat(hp(a).c_str(), &ha) && !::stat(hp(b).c_str(), &hb) && ha.st_dev == hb.st_dev &&
	       ha.st_ino == hb.st_ino;
}

int mkdir(const char *pathname, mode_t)
{
	return ::mkdir(hp(pathname).c_str(), 0777) ? fail() : 0;
}

int unlink(const char *pathname)
{
	return ::unlink(hp(pathname).c_str()) ? fail() : 0;
}

int rmdir(const char *pathname)
{
	return ::rmdir(hp(pathname).c_str()) ? fail() : 0;
}

int symlink(const char *pathname, const char *newpath)
{
	return ::symlink(pathname, hp(newpath).c_str()) ? fail() : 0;
}

int readlink(const char *pathname, char *buf, size_t bufsiz)
{
	return ::readlink(hp(pathname).c_str(), buf, bufsiz) < 0 ? fail() : 0;
}

DIR *opendir(const char *pathname)
{
	::DIR *h = ::opendir(hp(pathname).c_str());
	if (!h) {
		fail();
		return nullptr;
	}
	DIR *d = static_cast<DIR *>(calloc(1, sizeof(DIR)));
	d->host = h;
	return d;
}

dirent *readdir(DIR *d)
{
	::dirent *e = ::readdir(static_cast<::DIR *>(d->host));
	if (!e)
		return nullptr;
	strncpy(d->d.d_name, e->d_name, sizeof(d->d.d_name) - 1);
	return &d->d;
}

int closedir(DIR *d)
{
	::closedir(static_cast<::DIR *>(d->host));
	free(d);
	return 0;
}

cdev *cdev_by_name(const char *filename)
{
	auto it = fakefs::cdevs.find(filename);
	return it == fakefs::cdevs.end() ? nullptr : &it->second;
}

int devfs_add_partition(const char *devname, loff_t offset, loff_t size, int flags, const char *name)
{
	fakefs::parts.push_back({devname, name, offset, size, flags});
	return 0;
}

// The device model deletes a device's partitions when it goes; no device
// of these tests has any.
int devfs_del_partition(const char *name)
{
	return -ENOENT;
}

// The path helpers (concat_path_file, make_directory, unlink_recursive) are
// the loader's own, over this double's calls.

} // namespace vexmoor
