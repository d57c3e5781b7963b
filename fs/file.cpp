// File descriptors: the table of open files and the calls on them (open,
// read, write, lseek, close, erase, protect, memmap).

#include <limits>

#include "fs-private.h"
#include "init.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

// Entries 0 to 2 stand for the console streams and are never handed out.
constexpr int FIRST_FD = 3;

constinit static FILE *files;

int init_fs()
{
	if (!files)
		files = static_cast<FILE *>(xzalloc(sizeof(FILE) * MAX_FILES));
	return fs_set_cwd("/");
}
postcore_initcall(init_fs);

FILE *fd_to_file(int fd)
{
	if (fd < 0 || fd >= MAX_FILES || !files || !files[fd].in_use)
		return nullptr;
	return &files[fd];
}

bool fs_files_open_on(const fs_device_d *fsdev)
{
	for (int i = 0; files && i < MAX_FILES; i++)
		if (files[i].in_use && files[i].dev == &fsdev->dev)
			return true;
	return false;
}

static FILE *get_file()
{
	for (int i = FIRST_FD; files && i < MAX_FILES; i++)
		if (!files[i].in_use) {
			memset(&files[i], 0, sizeof(files[i]));
			files[i].in_use = 1;
			files[i].no = i;
			return &files[i];
		}
	return nullptr;
}

static void put_file(FILE *f)
{
	f->in_use = 0;
}

static bool wants_write(int flags)
{
	return (flags & O_ACCMODE) != O_RDONLY;
}

int open(const char *pathname, int flags, ...)
{
	automount_lookup lookup_guard;
	struct stat s;
	int err;
	fs_device_d *fsdev;
	const char *rel;
	char *p = fs_resolve_link(pathname, &s, &err, &fsdev, &rel);
	if (!p)
		return err;
	scope_exit free_p([&] { free(p); });

	bool exists = !err;
	if (exists && S_ISDIR(s.st_mode))
		return fs_err(-EISDIR);
	if (!exists) {
		if (!(flags & O_CREAT))
			return fs_err(err);
		if (int ret = fs_check_parent(p))
			return fs_err(ret);
	}

	FILE *f = get_file();
	if (!f)
		return fs_err(-EMFILE);
	scope_exit release_f([&] { put_file(f); });

	if (!fsdev)
		return fs_err(-ENOENT);
	fs_driver_d *drv = fsdev->driver;
	f->dev = &fsdev->dev;
	f->flags = static_cast<unsigned long>(flags);

	if (wants_write(flags) && !drv->write)
		return fs_err(-EROFS);
	if (!exists) {
		if (!drv->create)
			return fs_err(-EROFS);
		int ret = drv->create(&fsdev->dev, rel, S_IFREG | 0777);
		if (ret)
			return fs_err(ret);
	}

	int ret = drv->open(&fsdev->dev, f, rel);
	if (ret)
		return fs_err(ret);

	if (flags & O_TRUNC) {
		// A type that cannot write cannot shorten either. A device has
		// a length of its own (its truncate says -ENOSPC): it is written
		// over in place, which is no error.
		ret = drv->truncate ? drv->truncate(&fsdev->dev, f, 0) : -EROFS;
		if (ret && ret != -ENOSPC) {
			if (drv->close)
				drv->close(&fsdev->dev, f);
			return fs_err(ret);
		}
		if (!ret)
			f->size = 0;
	}
	// A file without a length has no end to start at.
	if ((flags & O_APPEND) && f->size != STREAM_SIZE)
		f->pos = f->size;

	release_f.release();
	return f->no;
}

int close(int fd)
{
	FILE *f = fd_to_file(fd);
	if (!f)
		return fs_err(-EBADF);
	fs_driver_d *drv = fs_driver_of(f->dev);
	int ret = drv->close ? drv->close(f->dev, f) : 0;
	put_file(f);
	return fs_err(ret);
}

// The drivers report counts as int.
constexpr size_t MAX_IO = static_cast<size_t>(std::numeric_limits<int>::max());

ssize_t read(int fd, void *buf, size_t count)
{
	FILE *f = fd_to_file(fd);
	if (!f)
		return fs_err(-EBADF);
	fs_driver_d *drv = fs_driver_of(f->dev);

	if (count > MAX_IO)
		count = MAX_IO;
	if (f->size != STREAM_SIZE && static_cast<u64>(f->size - f->pos) < count)
		count = static_cast<size_t>(f->size - f->pos);
	if (!count)
		return 0;

	int ret = drv->read(f->dev, f, buf, count);
	if (ret > 0)
		f->pos += ret;
	return fs_err(ret);
}

ssize_t write(int fd, const void *buf, size_t count)
{
	FILE *f = fd_to_file(fd);
	if (!f)
		return fs_err(-EBADF);
	// A descriptor opened for reading only does not write.
	if (!wants_write(static_cast<int>(f->flags)))
		return fs_err(-EBADF);
	fs_driver_d *drv = fs_driver_of(f->dev);
	if (!drv->write)
		return fs_err(-EROFS);

	if (count > MAX_IO)
		count = MAX_IO;
	if (f->size != STREAM_SIZE && static_cast<u64>(f->size - f->pos) < count) {
		u64 end = static_cast<u64>(f->pos) + count;
		int ret = -ENOSPC;
		if (drv->truncate && end <= std::numeric_limits<unsigned long>::max())
			ret = drv->truncate(f->dev, f, static_cast<unsigned long>(end));
		if (!ret) {
			f->size = static_cast<loff_t>(end);
		} else if (ret == -ENOSPC) {
			count = static_cast<size_t>(f->size - f->pos);
			if (!count)
				return fs_err(-ENOSPC);
		} else {
			return fs_err(ret);
		}
	}

	int ret = drv->write(f->dev, f, buf, count);
	if (ret > 0)
		f->pos += ret;
	return fs_err(ret);
}

loff_t lseek(int fd, loff_t offset, int whence)
{
	FILE *f = fd_to_file(fd);
	if (!f) {
		errno = EBADF;
		return -1;
	}
	fs_driver_d *drv = fs_driver_of(f->dev);
	if (!drv->lseek) {
		errno = ENOSYS;
		return -1;
	}

	loff_t pos;
	bool ok;
	switch (whence) {
	case SEEK_SET:
		pos = offset;
		ok = true;
		break;
	case SEEK_CUR:
		ok = !__builtin_add_overflow(f->pos, offset, &pos);
		break;
	case SEEK_END:
		pos = f->size;
		ok = offset == 0;
		break;
	default:
		ok = false;
		break;
	}
	// Positions before the start do not exist, and those past the end
	// cannot be reached: files grow only by writing at their end.
	if (!ok || pos < 0 || (f->size != STREAM_SIZE && pos > f->size)) {
		errno = EINVAL;
		return -1;
	}

	loff_t ret = drv->lseek(f->dev, f, pos);
	if (ret < 0)
		errno = EINVAL;
	return ret;
}

// The count of an erase or protect cut to the file; false when the offset
// lies at or past the end, where there is nothing to do.
static bool cut_to_file(const FILE *f, size_t *count, unsigned long offset)
{
	loff_t off = static_cast<loff_t>(offset);
	if (f->size == STREAM_SIZE || off >= f->size)
		return false;
	if (static_cast<u64>(f->size - off) < *count)
		*count = static_cast<size_t>(f->size - off);
	return true;
}

// erase and protect: the range cut to the file, handed to the driver's
// operation op (-ENOSYS when it has none) with the extra arguments.
template <auto op, typename... Extra>
static int range_op(int fd, size_t count, unsigned long offset, Extra... extra)
{
	FILE *f = fd_to_file(fd);
	if (!f)
		return fs_err(-EBADF);
	if (!cut_to_file(f, &count, offset))
		return 0;
	fs_driver_d *drv = fs_driver_of(f->dev);
	if (!(drv->*op))
		return fs_err(-ENOSYS);
	return fs_err((drv->*op)(f->dev, f, count, static_cast<loff_t>(offset), extra...));
}

int erase(int fd, size_t count, unsigned long offset)
{
	return range_op<&fs_driver_d::erase>(fd, count, offset);
}

int protect(int fd, size_t count, unsigned long offset, int prot)
{
	return range_op<&fs_driver_d::protect>(fd, count, offset, prot);
}

void *memmap(int fd, int flags)
{
	void *const failed = reinterpret_cast<void *>(~static_cast<std::uintptr_t>(0));
	FILE *f = fd_to_file(fd);
	if (!f) {
		errno = EBADF;
		return failed;
	}
	fs_driver_d *drv = fs_driver_of(f->dev);
	if (!drv->memmap) {
		errno = EINVAL;
		return failed;
	}
	void *map = failed;
	int ret = drv->memmap(f->dev, f, &map, flags);
	if (ret) {
		fs_err(ret);
		return failed;
	}
	return map;
}

} // namespace vexmoor
