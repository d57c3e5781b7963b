// The stream devices: /dev/null swallows what is written, /dev/zero and
// /dev/full give endless 0x00 and 0xff bytes. They have no length, so any
// position is accepted.

#include "cdev.h"
#include "init.h"
#include "memcmds.h"
#include "string.h"

namespace vexmoor {

static ssize_t null_write(cdev *cdev, const void *buf, size_t count, loff_t offset,
			  unsigned long flags)
{
	return static_cast<ssize_t>(count);
}

static ssize_t zero_read(cdev *cdev, void *buf, size_t count, loff_t offset, unsigned long flags)
{
	memset(buf, 0x00, count);
	return static_cast<ssize_t>(count);
}

static ssize_t full_read(cdev *cdev, void *buf, size_t count, loff_t offset, unsigned long flags)
{
	memset(buf, 0xff, count);
	return static_cast<ssize_t>(count);
}

constexpr file_operations null_ops = {
	.write = null_write,
	.lseek = dev_lseek_default,
};

constexpr file_operations zero_ops = {
	.read = zero_read,
	.lseek = dev_lseek_default,
};

constexpr file_operations full_ops = {
	.read = full_read,
	.lseek = dev_lseek_default,
};

constinit static cdev null_cdev = {.ops = &null_ops, .name = "null", .flags = CDEV_STREAM};
constinit static cdev zero_cdev = {.ops = &zero_ops, .name = "zero", .flags = CDEV_STREAM};
constinit static cdev full_cdev = {.ops = &full_ops, .name = "full", .flags = CDEV_STREAM};

int null_init()
{
	return devfs_create(&null_cdev);
}
device_initcall(null_init);

int full_init()
{
	return devfs_create(&full_cdev);
}
device_initcall(full_init);

int zero_init()
{
	return devfs_create(&zero_cdev);
}
device_initcall(zero_init);

} // namespace vexmoor
