// The memory driver: every "mem" device becomes a device file named after
// its memory resource, read and written with the access width of the open
// flags. Owns /dev/mem (the whole address space) and the buffer of the
// memory commands.

#include "cdev.h"
#include "driver.h"
#include "errno.h"
#include "fcntl.h"
#include "init.h"
#include "io.h"
#include "malloc.h"
#include "memcmds.h"
#include "string.h"

namespace vexmoor {

constinit void *mem_rw_buf = nullptr;

// Single loads and stores of one width: registers that accept only that
// width see exactly these accesses.
template <typename T, T (*load)(const volatile void *), void (*store)(T, volatile void *)>
static size_t copy_units(void *dst, const void *src, size_t count)
{
	size_t units = count / sizeof(T);
	auto *d = static_cast<volatile T *>(dst);
	auto *s = static_cast<const volatile T *>(src);
	for (size_t i = 0; i < units; i++)
		store(load(s + i), d + i);
	return units * sizeof(T);
}

size_t memcpy_sz(void *dst, const void *src, size_t count, int rwsize)
{
	switch (rwsize) {
	case O_WIDTH_8:
		return copy_units<u8, readb, writeb>(dst, src, count);
	case O_WIDTH_16:
		return copy_units<u16, readw, writew>(dst, src, count);
	case O_WIDTH_32:
		return copy_units<u32, readl, writel>(dst, src, count);
	default:
		memcpy(dst, src, count);
		return count;
	}
}

// The bytes of the resource from offset on that an access of count bytes
// may reach; null without a memory resource.
static resource *mem_range(cdev *cdev, size_t *count, loff_t offset)
{
	resource *res = cdev->dev ? dev_get_resource(cdev->dev, 0) : nullptr;
	if (!res)
		return nullptr;
	u64 size = static_cast<u64>(resource_size(res));
	if (offset < 0 || static_cast<u64>(offset) >= size)
		*count = 0;
	else if (size - static_cast<u64>(offset) < *count)
		*count = static_cast<size_t>(size - static_cast<u64>(offset));
	return res;
}

static void *mem_address(const resource *res, loff_t offset)
{
	return reinterpret_cast<void *>(res->start + static_cast<resource_size_t>(offset));
}

ssize_t mem_read(cdev *cdev, void *buf, size_t count, loff_t offset, unsigned long flags)
{
	resource *res = mem_range(cdev, &count, offset);
	if (!res)
		return -1;
	if (!count)
		return 0;
	return static_cast<ssize_t>(memcpy_sz(buf, mem_address(res, offset), count,
					      static_cast<int>(flags & O_WIDTH_MASK)));
}

ssize_t mem_write(cdev *cdev, const void *buf, size_t count, loff_t offset, unsigned long flags)
{
	// Reached also without devfs, by the direct calls.
	if (cdev->flags & CDEV_READONLY)
		return -EPERM;
	resource *res = mem_range(cdev, &count, offset);
	if (!res)
		return -1;
	if (!count)
		return 0;
	return static_cast<ssize_t>(memcpy_sz(mem_address(res, offset), buf, count,
					      static_cast<int>(flags & O_WIDTH_MASK)));
}

constexpr file_operations mem_ops = {
	.read = mem_read,
	.write = mem_write,
	.lseek = dev_lseek_default,
	.memmap = generic_memmap_rw,
};

static int mem_probe(device_d *dev)
{
	resource *res = dev_get_resource(dev, 0);
	if (!res || !res->name)
		return -EINVAL;

	cdev *c = static_cast<cdev *>(xzalloc(sizeof(*c)));
	c->name = res->name;
	c->size = static_cast<loff_t>(resource_size(res));
	c->ops = &mem_ops;
	c->dev = dev;
	if (auto *pdata = static_cast<const mem_platform_data *>(dev->platform_data))
		c->flags = pdata->cdev_flags;

	int ret = devfs_create(c);
	if (ret) {
		free(c);
		return ret;
	}
	dev->priv = c;
	return 0;
}

static void mem_remove(device_d *dev)
{
	auto *c = static_cast<cdev *>(dev->priv);
	if (c && !devfs_remove(c)) {
		free(c);
		dev->priv = nullptr;
	}
}

constinit static driver_d mem_drv = {
	.name = "mem",
	.probe = mem_probe,
	.remove = mem_remove,
};

int mem_init()
{
	mem_rw_buf = malloc(RW_BUF_SIZE);
	if (!mem_rw_buf)
		return -ENOMEM;

	// The whole 32-bit address space but its last byte: the size must fit
	// in 32 bits.
	add_generic_device("mem", DEVICE_ID_AUTO, "mem", 0, 0xffffffff, IORESOURCE_MEM_RAM, nullptr);
	return platform_driver_register(&mem_drv);
}
device_initcall(mem_init);

} // namespace vexmoor
