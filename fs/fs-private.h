// What the parts of the file system core share among themselves and with
// no one else.
#pragma once

#include "errno.h"
#include "fs-driver.h"
#include "intrusive_list.h"
#include "scope_exit.h"

namespace vexmoor {

// The mounts, oldest first, and the root among them (null before the first
// mount).
intrusive_list<&fs_device_d::list> &fs_mounts();
fs_device_d *fs_root();

constexpr unsigned AUTOMOUNT_NO_DIR = 1;

struct automount {
	char *path;
	char *cmd;
	list_node list; // in the automount registry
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

// The automount entries, in the order they were added.
intrusive_list<&automount::list> &fs_automounts();

// Runs the command of the first entry whose path covers the normalised
// path; instat: looking at an entry's directory itself does not.
void automount_mount(const char *path, int instat);

// The descriptor table's entry for fd, or null when fd is not open.
FILE *fd_to_file(int fd);

// The current directory; -ENAMETOOLONG when path does not fit its buffer.
[[nodiscard]] int fs_set_cwd(const char *path);

// The mount that serves the normalised path (the root when no other mount
// claims it), with the path as that mount's driver sees it; null when
// nothing is mounted. No automount is triggered.
fs_device_d *fs_mount_of(const char *path, const char **rel);

// The same after automount had its chance.
fs_device_d *fs_lookup(const char *path, const char **rel);

inline fs_driver_d *fs_driver_of(device_d *dev)
{
	return fs_device_of(dev)->driver;
}

// The path normalised, with one symbolic link at its end followed, and
// lstat'ed into s; *err is that result. With mnt, also the mount that serves
// the path and the path as its driver sees it (null when nothing is
// mounted). One normalisation and one lookup, and one more of each for a
// link. Null only when the target cannot be allocated.
char *fs_resolve_link(const char *filename, struct stat *s, int *err, fs_device_d **mnt,
		      const char **rel);

// Whether the directory that would hold the normalised path p is there and
// no regular file: 0, -ENOENT or -ENOTDIR. It is looked up as it stands.
[[nodiscard]] int fs_check_parent(const char *p);

// The absolute path that the link text names for a link at the normalised
// path link: a new string, null when it cannot be allocated.
char *fs_link_target(const char *link, const char *text);

// Held by every file call that looks up paths: one call runs a failing
// automount command once, however many lookups it makes.
class automount_lookup {
public:
	automount_lookup();
	~automount_lookup();
	automount_lookup(const automount_lookup &) = delete;
	automount_lookup &operator=(const automount_lookup &) = delete;
};

// Whether a descriptor is open on the mount.
bool fs_files_open_on(const fs_device_d *fsdev);

// Stores err as a positive errno when it is an error, and returns it.
inline int fs_err(int err)
{
	if (err < 0)
		errno = -err;
	return err;
}

} // namespace vexmoor
