// The device and the crafted file system of filecmd_fixture.h.
#include "filecmd_fixture.h"

#include <cstring>

#include "malloc.h"

namespace test {

namespace {

ssize_t ram_read(vexmoor::cdev *c, void *buf, size_t count, loff_t offset, unsigned long)
{
	// The cdev's priv must point to its ram_dev; that is how one set of callbacks serves several
	// devices.
	ram_dev *d = static_cast<ram_dev *>(c->priv);
	if (d->fail_read)
		return -5;
	// Tested before the subtraction below, which is unsigned and would wrap for an offset past the
	// end.
	if (offset >= static_cast<loff_t>(d->bytes.size()))
		return 0;
	size_t n = std::min(count, d->bytes.size() - static_cast<size_t>(offset));
	// A chunk of 0 sets no limit. With 10 bytes, offset 6, count 8 and chunk 3, n is 8, then 4,
	// then 3.
	if (d->chunk)
		n = std::min(n, d->chunk);
	std::memcpy(buf, d->bytes.data() + offset, n);
	return static_cast<ssize_t>(n);
}

ssize_t ram_write(vexmoor::cdev *c, const void *buf, size_t count, loff_t offset, unsigned long)
{
	ram_dev *d = static_cast<ram_dev *>(c->priv);
	if (d->fail_write)
		return -5;
	// A full device takes 0 bytes; the -ENOSPC that the paths test expects is made above this
	// driver.
	if (offset >= static_cast<loff_t>(d->bytes.size()))
		return 0;
	size_t n = std::min(count, d->bytes.size() - static_cast<size_t>(offset));
	if (d->chunk)
		n = std::min(n, d->chunk);
	std::memcpy(d->bytes.data() + offset, buf, n);
	return static_cast<ssize_t>(n);
}

loff_t ram_lseek(vexmoor::cdev *, loff_t offset)
{
	return offset;
}

vexmoor::file_operations ops = {
	.read = ram_read,
	.write = ram_write,
	.lseek = ram_lseek,
};

// "x" is found at every level and loop_stat calls every path a directory, so a walk can go down
// for ever. "a/b" has a slash, which a proper entry name cannot have.
const char *const loop_names[] = {".", "..", "a/b", "x"};

vexmoor::DIR *loop_opendir(vexmoor::device_d *, const char *)
{
	// Taken from the loader's allocator because loop_closedir gives it back with vexmoor::free.
	auto *d = static_cast<vexmoor::DIR *>(vexmoor::xzalloc(sizeof(vexmoor::DIR)));
	d->priv = nullptr;
	return d;
}

vexmoor::dirent *loop_readdir(vexmoor::device_d *, vexmoor::DIR *d)
{
	// The index of the next name is kept in priv itself, so each open DIR has its own position
	// while a walk holds several.
	auto i = reinterpret_cast<uintptr_t>(d->priv);
	if (i >= std::size(loop_names))
		return nullptr;
	std::strcpy(d->d.d_name, loop_names[i]);
	d->priv = reinterpret_cast<void *>(i + 1);
	return &d->d;
}

int loop_closedir(vexmoor::device_d *, vexmoor::DIR *d)
{
	vexmoor::free(d);
	return 0;
}

int loop_stat(vexmoor::device_d *, const char *, struct vexmoor::stat *s)
{
	s->st_mode = S_IFDIR | 0755;
	s->st_size = 0;
	return 0;
}

int loop_probe(vexmoor::device_d *)
{
	return 0;
}

int loop_open(vexmoor::device_d *, vexmoor::FILE *, const char *)
{
	return -21;
}

vexmoor::fs_driver_d loopfs = {
	.name = "loopfs",
	.probe = loop_probe,
	.open = loop_open,
	.opendir = loop_opendir,
	.readdir = loop_readdir,
	.closedir = loop_closedir,
	.stat = loop_stat,
	.drv = {.name = "loopfs", .probe = loop_probe},
	.flags = vexmoor::FS_NEEDS_NO_DEVICE,
};

} // namespace

vexmoor::file_operations *ram_dev_ops()
{
	return &ops;
}

void register_loopfs()
{
	static bool done = false;
	// Registered once per process, however many tests ask for it.
	if (!done) {
		EXPECT_EQ(vexmoor::register_fs_driver(&loopfs), 0);
	}
	done = true;
}

} // namespace test
