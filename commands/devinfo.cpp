// devinfo: the device tree with its character devices and the drivers, or
// the resources, driver and parameters of one device.

#include "cdev.h"
#include "command.h"
#include "complete.h"
#include "driver.h"
#include "param.h"
#include "stdio.h"

namespace vexmoor {

// Prints either the whole device hierarchy or the details of one device. Without an argument,
// do_devinfo calls print_subtree for each device that has no parent; that prints the device, its
// cdevs and then its children one level deeper, five spaces a level. With an argument, the device
// is looked up by name and its resources, driver, bus and parameters are printed.
static void indent(int depth)
{
	for (int i = 0; i < depth; i++)
		printf("     ");
}

static void print_cdevs(device_d *dev, int depth)
{
	for (cdev &c : dev->cdevs) {
		indent(depth);
		printf("`---- 0x%08llx-0x%08llx: /dev/%s\n", static_cast<unsigned long long>(c.offset),
		       static_cast<unsigned long long>(c.offset + c.size - 1), c.name);
	}
}

static void print_subtree(device_d *dev, int depth)
{
	indent(depth);
	printf("`---- %s\n", dev_id(dev));
	print_cdevs(dev, depth + 1);
	for (device_d &child : dev->children)
		print_subtree(&child, depth + 1);
}

static int do_devinfo(int argc, char *argv[])
{
	if (argc == 1) {
		printf("devices:\n");
		// Devices with a parent are skipped here because the recursion reaches them through their
		// parent's children.
		for (device_d &dev : device_list)
			if (!dev.parent)
				print_subtree(&dev, 0);

		printf("\ndrivers:\n");
		for (driver_d &drv : driver_list)
			printf("%s\n", drv.name);
		return 0;
	}

	device_d *dev = get_device_by_name(argv[1]);
	if (!dev) {
		printf("no such device: %s\n", argv[1]);
		return COMMAND_ERROR;
	}

	printf("resources:\n");
	for (int i = 0; i < dev->num_resources; i++) {
		resource *res = &dev->resource[i];
		printf("num   : %d\n", i);
		if (res->name)
			printf("name  : %s\n", res->name);
		// The end address is inclusive: 0x1000 to 0x1fff is a size of 0x1000.
		printf("start : 0x%08lx\nsize  : 0x%08lx\n", static_cast<unsigned long>(res->start),
		       static_cast<unsigned long>(res->end - res->start + 1));
	}

	printf("driver: %s\n", dev->driver ? dev->driver->name : "none");
	printf("bus: %s\n\n", dev->bus ? dev->bus->name : "none");

	if (dev->info)
		dev->info(dev);

	printf("%s\n", dev->parameters.empty() ? "no parameters available" : "Parameters:");

	for (param_d &p : dev->parameters) {
		printf("%16s = %s", p.name, dev_get_param(dev, p.name));
		// The optional hook adds its text on the same line, so the newline has to come after it.
		if (p.info)
			p.info(&p);
		printf("\n");
	}

	return 0;
}

VEXMOOR_COMMAND(devinfo) = {
	.name = "devinfo",
	.cmd = do_devinfo,
	.complete = device_complete,
	.usage = "Show information about devices and drivers.",
	.help = "Usage: devinfo [DEVICE]\nOutput device information.\n",
};

} // namespace vexmoor
