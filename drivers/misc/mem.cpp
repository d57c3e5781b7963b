// The memory driver: every "mem" device becomes a device file named after
// its memory resource, read and written with the access width of the open
// flags. Owns /dev/mem (the whole address space) and the buffer of the
// memory commands.

#include "cdev.h"
#include "driver.h"
#include "errno.h"
#include "init.h"
#include "malloc.h"
#include "memcmds.h"

namespace vexmoor {

constinit void *mem_rw_buf = nullptr;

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
	if (!add_generic_device("mem", DEVICE_ID_AUTO, "mem", 0, 0xffffffff, IORESOURCE_MEM_RAM,
				nullptr))
		return -ENODEV;
	return platform_driver_register(&mem_drv);
}
device_initcall(mem_init);

} // namespace vexmoor
