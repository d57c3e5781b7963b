// The registry of character devices, partitions over them, and the one way
// to a device: opening (counted), reading, writing and the rest by these
// calls, which cut partitions to their range and keep read-only devices so.

#include "cdev.h"
#include "driver.h"
#include "errno.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"
#include "stringlist.h"

namespace vexmoor {

constinit intrusive_list<&cdev::list> cdev_list;

cdev *cdev_by_name(const char *filename)
{
	for (cdev &c : cdev_list)
		if (!strcmp(c.name, filename))
			return &c;
	return nullptr;
}

int cdev_find_free_index(const char *basename)
{
	char name[100];
	for (int i = 0; i < 1000; i++) {
		snprintf(name, sizeof(name), "%s%d", basename, i);
		if (!cdev_by_name(name))
			return i;
	}
	return -EBUSY;
}

int devfs_create(cdev *new_cdev)
{
	// The name becomes a directory entry, which has room for this many.
	if (strnlen(new_cdev->name, CDEV_NAME_MAX + 1) > CDEV_NAME_MAX)
		return -ENAMETOOLONG;
	if (cdev_by_name(new_cdev->name))
		return -EEXIST;
	cdev_list.push_back(*new_cdev);
	if (new_cdev->dev)
		new_cdev->dev->cdevs.push_back(*new_cdev);
	return 0;
}

int devfs_remove(cdev *c)
{
	if (c->open)
		return -EBUSY;
	// Removing a device that is not registered does nothing.
	if (!cdev_list.is_linked(*c))
		return 0;
	cdev_list.remove(*c);
	if (c->dev)
		c->dev->cdevs.remove(*c);
	return 0;
}

int devfs_add_partition(const char *devname, loff_t offset, loff_t size, int flags,
			const char *name)
{
	if (cdev_by_name(name))
		return -EEXIST;
	cdev *parent = cdev_by_name(devname);
	if (!parent)
		return -ENOENT;
	loff_t end;
	if (offset < 0 || size < 0 || __builtin_add_overflow(offset, size, &end) ||
	    end > parent->size)
		return -EINVAL;

	// The name is the shell's text (addpart), as long as it is.
	char *copy = strdup(name);
	if (!copy)
		return -ENOMEM;
	cdev *part = static_cast<cdev *>(xzalloc(sizeof(*part)));
	part->name = copy;
	part->ops = parent->ops;
	part->priv = parent->priv;
	part->dev = parent->dev;
	part->offset = parent->offset + offset;
	part->size = size;
	part->flags = static_cast<unsigned int>(flags) | CDEV_PARTITION;

	int ret = devfs_create(part);
	if (ret) {
		free(const_cast<char *>(part->name));
		free(part);
	}
	return ret;
}

int devfs_del_partition(const char *name)
{
	cdev *c = cdev_by_name(name);
	if (!c)
		return -ENOENT;
	if (!(c->flags & CDEV_PARTITION))
		return -EINVAL;
	if (c->flags & CDEV_FIXED)
		return -EPERM;
	// Open, or held by a mount: -EBUSY.
	int ret = devfs_remove(c);
	if (ret)
		return ret;
	free(const_cast<char *>(c->name));
	free(c);
	return 0;
}

int devfs_partition_complete(string_list *sl, char *instr)
{
	size_t len = strlen(instr);
	for (cdev &c : cdev_list)
		if ((c.flags & CDEV_PARTITION) && !strncmp(instr, c.name, len))
			(void)string_list_add_asprintf(sl, "%s ", c.name); // none without memory
	return 1;
}

loff_t dev_lseek_default(cdev *c, loff_t offset)
{
	return offset;
}

int cdev_open_device(cdev *c, unsigned long flags)
{
	if (c->ops->open)
		if (int ret = c->ops->open(c, flags))
			return ret;
	c->open++;
	return 0;
}

cdev *cdev_open(const char *name, unsigned long flags)
{
	cdev *c = cdev_by_name(name);
	if (!c || cdev_open_device(c, flags))
		return nullptr;
	return c;
}

// The user is gone after a close whatever its result (a block device
// reports a failed write-back here), so the count goes down in either case:
// otherwise the device could never be removed again.
int cdev_close(cdev *c)
{
	int ret = c->ops->close ? c->ops->close(c) : 0;
	c->open--;
	return ret;
}

// An access of count bytes at offset cut at the device's end; false when it
// starts outside the device.
static bool clip_to_size(const cdev *c, size_t *count, loff_t offset)
{
	if (offset < 0 || offset > c->size)
		return false;
	if (static_cast<u64>(c->size - offset) < *count)
		*count = static_cast<size_t>(c->size - offset);
	return true;
}

// A partition is a window on its parent: an access is cut at the
// partition's end, so that no driver reaches its neighbour's bytes. Returns
// false when the access starts outside the window. A whole device leaves
// its bounds to its operations.
static bool clip_to_partition(const cdev *c, size_t *count, loff_t offset)
{
	return !(c->flags & CDEV_PARTITION) || clip_to_size(c, count, offset);
}

// Why an operation that changes the device's contents is refused: -EPERM
// on a read-only device, -ENOSYS where the driver has not got it; 0 when
// it may go on.
static int change_refused(const cdev *c, bool has_op)
{
	if (c->flags & CDEV_READONLY)
		return -EPERM;
	return has_op ? 0 : -ENOSYS;
}

ssize_t cdev_read(cdev *c, void *buf, size_t count, loff_t offset, unsigned long flags)
{
	if (!c->ops->read)
		return -ENOSYS;
	if (!clip_to_partition(c, &count, offset))
		return -EINVAL;
	if (!count)
		return 0;
	return c->ops->read(c, buf, count, c->offset + offset, flags);
}

ssize_t cdev_write(cdev *c, const void *buf, size_t count, loff_t offset, unsigned long flags)
{
	if (int err = change_refused(c, c->ops->write != nullptr))
		return err;
	if (!clip_to_partition(c, &count, offset))
		return -EINVAL;
	if (!count)
		return -ENOSPC;
	return c->ops->write(c, buf, count, c->offset + offset, flags);
}

loff_t cdev_lseek(cdev *c, loff_t pos)
{
	if (!c->ops->lseek)
		return -1;
	loff_t ret = c->ops->lseek(c, pos + c->offset);
	if (ret == -1)
		return -1;
	return ret - c->offset;
}

// Erasing is cut at the end of any device, whole or partition.
int cdev_erase(cdev *c, size_t count, loff_t offset)
{
	if (int err = change_refused(c, c->ops->erase != nullptr))
		return err;
	if (!clip_to_size(c, &count, offset))
		return -EINVAL;
	return c->ops->erase(c, count, offset + c->offset);
}

int cdev_protect(cdev *c, size_t count, loff_t offset, int prot)
{
	if (!c->ops->protect)
		return -ENOSYS;
	if (!clip_to_partition(c, &count, offset))
		return -EINVAL;
	return c->ops->protect(c, count, offset + c->offset, prot);
}

int cdev_memmap(cdev *c, void **map, int flags)
{
	if (!c->ops->memmap)
		return -EINVAL;
	int ret = c->ops->memmap(c, map, flags);
	if (!ret)
		*map = static_cast<char *>(*map) + c->offset;
	return ret;
}

int cdev_flush(cdev *c)
{
	return c->ops->flush ? c->ops->flush(c) : 0;
}

static int pass_ioctl(cdev *c, int request, void *buf)
{
	return c->ops->ioctl ? c->ops->ioctl(c, request, buf) : -EINVAL;
}

// No flash driver exists here, so no character device carries an MTD
// record: the information requests go to the device's own ioctl, and the
// region request leaves the buffer as it is.
int cdev_ioctl(cdev *c, int request, void *buf)
{
	if (!(c->flags & CDEV_PARTITION))
		return pass_ioctl(c, request, buf);

	switch (request) {
	case MEMGETBADBLOCK:
	case MEMSETBADBLOCK: {
		loff_t offs;
		memcpy(&offs, buf, sizeof(offs));
		offs += c->offset;
		return pass_ioctl(c, request, &offs);
	}
	case MEMERASE:
	case MEMGETINFO:
		return pass_ioctl(c, request, buf);
	case MEMGETREGIONINFO:
		return 0;
	default:
		return -EINVAL;
	}
}

} // namespace vexmoor
