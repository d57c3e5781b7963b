// The environment store over the file calls: saving a directory tree into an
// image on a device (walked by lib/recursive_action.cpp), loading an image
// into a directory, and /dev/env0 over a partition of the card. The image
// format itself is common/envfs-core.cpp.

#include "envfs.h"

#include "cdev.h"
#include "errno.h"
#include "fcntl.h"
#include "fs.h"
#include "libfile.h"
#include "malloc.h"
#include "recursive_action.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

constinit const char *default_environment_path = "/dev/env0";

namespace {

// The state of one save pass.
struct action_data {
	const char *base;  // the directory being saved
	u64 count;         // sizing pass: the bytes the entries need
	envfs_builder *image;
	bool too_large;
};

// The longest link text that is stored, as readlink can give it.
constexpr size_t LINK_MAX = 1023;

const char *stored_name(const action_data &d, const char *filename)
{
	return filename + strlen(d.base);
}

// Reads up to size bytes, as many as the file gives; the count or a negative
// error.
ssize_t read_all(int fd, void *buf, size_t size)
{
	size_t done = 0;
	while (done < size) {
		ssize_t n = read(fd, static_cast<u8 *>(buf) + done, size - done);
		if (n < 0)
			return n;
		if (n == 0)
			break;
		done += n;
	}
	return static_cast<ssize_t>(done);
}

ssize_t write_all(int fd, const void *buf, size_t size)
{
	size_t done = 0;
	while (done < size) {
		ssize_t n = write(fd, static_cast<const u8 *>(buf) + done, size - done);
		if (n <= 0)
			return n < 0 ? n : static_cast<ssize_t>(done);
		done += n;
	}
	return static_cast<ssize_t>(done);
}

int file_size_action(const char *filename, struct stat *st, void *userdata, int depth)
{
	action_data &d = *static_cast<action_data *>(userdata);
	u64 datalen;

	if (S_ISLNK(st->st_mode)) {
		char target[LINK_MAX + 1] = {};
		if (readlink(filename, target, LINK_MAX) < 0)
			return 1;  // the save pass reports it
		datalen = strlen(target) + 1;
	} else {
		datalen = st->st_size > 0 ? static_cast<u64>(st->st_size) : 0;
	}
	u64 need = datalen <= 0xffffffffu ? envfs_entry_size(strlen(stored_name(d, filename)), datalen) : 0;
	if (!need)
		d.too_large = true;
	d.count += need;
	return 1;
}

int file_save_action(const char *filename, struct stat *st, void *userdata, int depth)
{
	action_data &d = *static_cast<action_data *>(userdata);
	const char *name = stored_name(d, filename);
	int ret;

	if (S_ISLNK(st->st_mode)) {
		char target[LINK_MAX + 1] = {};
		if (readlink(filename, target, LINK_MAX) < 0) {
			perror("read");
			return 1;
		}
		ret = envfs_add_link(*d.image, name, target);
	} else {
		int fd = open(filename, O_RDONLY);
		if (fd < 0) {
			printf("Open %s %s\n", filename, errno_str());
			return 1;
		}
		scope_exit close_fd([&] { (void)close(fd); }); // read only: nothing to write back
		// The file may have changed since the sizing pass: what no longer
		// fits is left out, and the image stays loadable.
		const size_t room = d.image->capacity - d.image->pos;
		if (st->st_size < 0 || static_cast<u64>(st->st_size) > room) {
			printf("%s: changed while saving: not saved\n", filename);
			return 1;
		}
		size_t size = static_cast<size_t>(st->st_size);
		void *buf = malloc(size ? size : 1);
		if (!buf) {
			printf("%s: %s\n", filename, strerror(ENOMEM));
			return 1;
		}
		scope_exit free_buf([&] { free(buf); });
		ssize_t n = read_all(fd, buf, size);
		if (n < 0 || static_cast<size_t>(n) != size) {
			perror("read");
			return 1;
		}
		ret = envfs_add_file(*d.image, name, buf, size);
	}
	if (ret)
		printf("%s: %s: not saved\n", filename, strerror(-ret));
	return 1;
}

} // namespace

static int walk_failed(const recursive_action_fault &fault)
{
	// The path may be longer than one formatted line holds.
	puts("envfs: ");
	puts(fault.path);
	printf(": %s: not saved\n", strerror(fault.error));
	return -fault.error;
}

// Devices that cannot erase or protect say so with ENOSYS; that is no
// failure of a save.
static bool failed(int ret)
{
	return ret < 0 && ret != -ENOSYS;
}

int envfs_save(const char *filename, const char *dirname)
{
	// A directory that is not there (a typo) would make an empty image
	// over the saved one.
	struct stat st;
	if (int err = stat(dirname, &st)) {
		printf("%s: %s\n", dirname, strerror(-err));
		return err;
	}
	if (!S_ISDIR(st.st_mode)) {
		printf("%s: %s\n", dirname, strerror(ENOTDIR));
		return -ENOTDIR;
	}

	// The whole image is made before anything is written.
	// A tree the walk cannot read whole (past its bounds, a directory that
	// cannot be opened) would be saved with parts missing: nothing is
	// written then.
	action_data data = {.base = dirname};
	recursive_action_fault fault;
	if (!recursive_action(dirname, ACTION_RECURSE, file_size_action, nullptr, &data, 0, &fault) &&
	    fault.error)
		return walk_failed(fault);
	const u64 total = sizeof(envfs_super) + data.count;
	if (data.too_large || total > 0xffffffffu) {
		printf("envfs: %s holds more than an image can\n", dirname);
		return -ENOSPC;
	}

	u8 *buf = static_cast<u8 *>(calloc(1, static_cast<size_t>(total)));
	if (!buf) {
		printf("envfs: image of %llu bytes: %s\n", static_cast<unsigned long long>(total),
		       strerror(ENOMEM));
		return -ENOMEM;
	}
	scope_exit free_buf([&] { free(buf); });

	envfs_builder image;
	envfs_begin(image, buf, static_cast<size_t>(total));
	data.image = &image;
	if (!recursive_action(dirname, ACTION_RECURSE, file_save_action, nullptr, &data, 0, &fault) &&
	    fault.error)
		return walk_failed(fault);
	const size_t len = envfs_finish(image);

	// Written from offset 0 over what was there; the superblock says how
	// much of it is the image.
	int fd = open(filename, O_WRONLY | O_CREAT, 0600);
	if (fd < 0) {
		printf("could not open %s: %s\n", filename, strerror(-fd));
		return fd;
	}
	// The save has failed on the ways out that take this one; success
	// closes itself and looks at the result.
	scope_exit close_fd([&] { (void)close(fd); });

	// A device has a length of its own: an image that does not fit is
	// refused while the old one is still whole.
	// (A stream has no end to seek to.)
	struct stat dst;
	if (!stat(filename, &dst) && !S_ISREG(dst.st_mode)) {
		loff_t size = lseek(fd, 0, SEEK_END);
		if (lseek(fd, 0, SEEK_SET) != 0) {
			int err = errno;
			printf("lseek: %s\n", strerror(err));
			return -err;
		}
		if (size >= 0 && static_cast<u64>(len) > static_cast<u64>(size)) {
			printf("envfs: image of %zu bytes does not fit %s (%lld bytes)\n", len, filename,
			       static_cast<long long>(size));
			return -ENOSPC;
		}
	}

	int ret = protect(fd, ~size_t(0), 0, 0);
	if (failed(ret)) {
		printf("could not unprotect %s: %s\n", filename, strerror(-ret));
		return ret;
	}
	// Protected again on every way out; the way of success reports it.
	scope_exit reprotect([&] { (void)protect(fd, ~size_t(0), 0, 1); });

	ret = erase(fd, ~size_t(0), 0);
	if (failed(ret)) {
		printf("could not erase %s: %s\n", filename, strerror(-ret));
		return ret;
	}

	// A short write is a failed save, however much of the image got out.
	ssize_t n = write_all(fd, buf, len);
	if (n != static_cast<ssize_t>(len)) {
		ret = n < 0 ? static_cast<int>(n) : -ENOSPC;
		printf("write: %s\n", strerror(-ret));
		return ret;
	}

	reprotect.release();
	ret = protect(fd, ~size_t(0), 0, 1);
	if (failed(ret)) {
		printf("could not protect %s: %s\n", filename, strerror(-ret));
		return ret;
	}

	// A device may hold what was written in a cache until the close: a
	// write-back that fails there is a failed save as well.
	close_fd.release();
	ret = close(fd);
	if (ret) {
		ret = ret < 0 ? ret : -EIO;
		printf("close: %s\n", strerror(-ret));
		return ret;
	}
	return 0;
}

int envfs_load(const char *filename, const char *dir, unsigned int flags)
{
	int fd = open(filename, O_RDONLY);
	if (fd < 0) {
		printf("Open %s %s\n", filename, errno_str());
		return fd;
	}
	scope_exit close_fd([&] { (void)close(fd); }); // read only: nothing to write back

	u8 head[sizeof(envfs_super)];
	ssize_t n = read_all(fd, head, sizeof(head));
	if (n != static_cast<ssize_t>(sizeof(head))) {
		perror("read");
		return n < 0 ? static_cast<int>(n) : -EIO;
	}
	envfs_super sb;
	if (envfs_fault fault = envfs_check_super(head, sizeof(head), sb)) {
		printf(envfs_fault_message(fault), filename);
		return -EIO;
	}

	// The size comes from the medium: an allocation that fails is an
	// unusable image, not the end of the program.
	u8 *buf = static_cast<u8 *>(malloc(sb.size ? sb.size : 1));
	if (!buf) {
		printf("envfs: %s: image of %u bytes does not fit in memory\n", filename, sb.size);
		return -ENOMEM;
	}
	scope_exit free_buf([&] { free(buf); });
	n = read_all(fd, buf, sb.size);
	if (n != static_cast<ssize_t>(sb.size)) {
		perror("read");
		return n < 0 ? static_cast<int>(n) : -EIO;
	}
	if (envfs_fault fault = envfs_check_data(sb, buf, sb.size)) {
		printf(envfs_fault_message(fault), filename);
		return -EIO;
	}
	if (sb.major == 0)
		printf("envfs version %d.%d loaded into %d.%d\n", 0, sb.minor, ENVFS_MAJOR, ENVFS_MINOR);

	envfs_cursor cursor;
	envfs_cursor_init(cursor, sb, buf);
	envfs_entry e;
	envfs_fault fault;
	int ret;
	while ((ret = envfs_next(cursor, e, fault)) == 1) {
		char *path = concat_path_file(dir, e.name);
		scope_exit free_path([&] { free(path); });
		if (!path) {
			printf("envfs: %s\n", strerror(ENOMEM));
			return -ENOMEM;
		}

		if (char *slash = strrchr(path, '/'); slash && slash != path) {
			*slash = 0;
			// A directory that cannot be made fails the open
			// below, which reports it.
			(void)make_directory(path);
			*slash = '/';
		}

		if (e.is_link) {
			const char *target = reinterpret_cast<const char *>(e.data);
			if (symlink(target, path) < 0) {
				printf("symlink: %s -> %s :", path, target);
				perror("");
			}
			continue;
		}

		struct stat st;
		if ((flags & ENV_FLAG_NO_OVERWRITE) && !stat(path, &st)) {
			printf("skip %s\n", path);
			continue;
		}
		int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (out < 0) {
			printf("Open %s\n", errno_str());
			return out;
		}
		n = write_all(out, e.data, e.size);
		const int closed = close(out);
		if (n != static_cast<ssize_t>(e.size)) {
			perror("write");
			return n < 0 ? static_cast<int>(n) : -EIO;
		}
		if (closed < 0) {
			perror("close");
			return closed;
		}
	}
	if (ret < 0) {
		printf(envfs_fault_message(fault), filename);
		return -EIO;
	}
	return 0;
}

int envfs_register_partition(const char *devname, unsigned int partnr)
{
	if (!devname)
		return -EINVAL;
	if (!cdev_by_name(devname)) {
		printf("No %s present\n", devname);
		return -ENODEV;
	}
	char *partname = asprintf("%s.%d", devname, partnr);
	if (!partname)
		return -ENOMEM;
	scope_exit free_name([&] { free(partname); });
	cdev *part = cdev_by_name(partname);
	if (!part) {
		printf("No %s partition available\n", partname);
		printf("Please create the partition %s to store the env\n", partname);
		return -ENODEV;
	}
	return devfs_add_partition(partname, 0, part->size, CDEV_FIXED, "env0");
}

} // namespace vexmoor
