// The device model's registries: buses, devices and drivers, bound by each
// bus's match rule when the second of a device and its driver registers.

#include "cdev.h"
#include "common.h"
#include "driver.h"
#include "errno.h"
#include "malloc.h"
#include "memory.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Registration works from both ends: register_device offers a new device to the drivers already on
// its bus, register_driver offers a new driver to the bus's unbound devices, and both go through
// match_and_probe. A successful probe puts the device on the active list, which devices_shutdown
// walks. The lists link the callers' own records, so a record must outlive its registration. Each
// registered bus gets a device of its own, the default parent of the devices that join it.
constinit intrusive_list<&bus_type::list> bus_list;
constinit intrusive_list<&device_d::list> device_list;
constinit intrusive_list<&driver_d::list> driver_list;
// The devices whose probe succeeded, the most recently probed first: the
// order of the shutdown.
constinit static intrusive_list<&device_d::active> active;

// dev_id's result lives here until the next call.
constinit static char dev_id_buf[DEV_ID_SIZE];

int dev_set_name(device_d *dev, const char *name)
{
	size_t len = strnlen(name, sizeof(dev->name));
	// strnlen stops at the field's size, so a name that fills the whole field has no room for its
	// terminator and is refused.
	if (len >= sizeof(dev->name))
		return -EINVAL;
	memcpy(dev->name, name, len + 1);
	return 0;
}

const char *dev_id(const device_d *dev)
{
	if (dev->id != DEVICE_ID_SOLE)
		snprintf(dev_id_buf, sizeof(dev_id_buf), "%s%d", dev->name, dev->id);
	else
		snprintf(dev_id_buf, sizeof(dev_id_buf), "%s", dev->name);
	return dev_id_buf;
}

// Compares the composed form, so "eth" with id 0 is found as "eth0". The search overwrites
// dev_id's buffer, so name must not be an earlier result of dev_id.
device_d *get_device_by_name(const char *name)
{
	for (device_d &dev : device_list)
		if (!strcmp(dev_id(&dev), name))
			return &dev;
	return nullptr;
}

device_d *get_device_by_name_id(const char *name, int id)
{
	for (device_d &dev : device_list)
		if (!strcmp(dev.name, name) && dev.id == id)
			return &dev;
	return nullptr;
}

// Returns the lowest unused id: with 0, 1 and 3 taken it is 2.
int get_free_deviceid(const char *name_template)
{
	int i = 0;
	while (get_device_by_name_id(name_template, i))
		i++;
	return i;
}

int device_probe(device_d *dev)
{
	int ret = dev->bus->probe(dev);
	if (ret)
		return ret;
	active.push_front(*dev);
	return 0;
}

// Tries one candidate driver; true when it is bound.
static bool match_and_probe(device_d *dev, driver_d *drv)
{
	// Set before the probe because a bus may reach the driver through the device, as
	// platform_probe does. Both failure paths clear it again, since a null driver marks the device
	// as still free.
	dev->driver = drv;
	// A match rule returns 0 for a match, like strcmp.
	if (dev->bus->match(dev, drv)) {
		dev->driver = nullptr;
		return false;
	}
	int ret = device_probe(dev);
	if (ret) {
		dev_printf(dev, "probe failed: %s\n", strerror(-ret));
		dev->driver = nullptr;
		return false;
	}
	return true;
}

int register_device(device_d *new_device)
{
	if (new_device->id == DEVICE_ID_AUTO) {
		new_device->id = get_free_deviceid(new_device->name);
	} else if (get_device_by_name_id(new_device->name, new_device->id)) {
		fprintf(2, "register_device: already registered %s\n", dev_id(new_device));
		return -EINVAL;
	}

	device_list.push_back(*new_device);

	if (new_device->bus) {
		if (!new_device->parent)
			new_device->parent = new_device->bus->dev;
		new_device->bus->device_list.push_back(*new_device);

		for (driver_d &drv : new_device->bus->driver_list) {
			// The first driver that binds ends the search; a failed probe leaves the pointer null
			// and the next driver gets its turn.
			if (new_device->driver)
				break;
			match_and_probe(new_device, &drv);
		}
	}

	if (new_device->parent)
		new_device->parent->children.push_back(*new_device);

	return 0;
}

int unregister_device(device_d *old_dev)
{
	// The driver lets go first, while the device is still linked to its bus, parent and children.
	if (old_dev->driver && old_dev->bus && old_dev->bus->remove)
		old_dev->bus->remove(old_dev);

	for (device_d &child : old_dev->children)
		(void)unregister_device(&child); // registered: cannot fail

	// Partitions are views of the device's own character devices and go
	// with it. A fixed or open one stays: the block layer, which owns the
	// only devices with partitions, refuses to go while one is open and
	// unfixes them first.
	for (cdev &c : old_dev->cdevs)
		if (c.flags & CDEV_PARTITION)
			(void)devfs_del_partition(c.name);

	device_list.remove(*old_dev);
	if (old_dev->bus)
		old_dev->bus->device_list.remove(*old_dev);
	if (active.is_linked(*old_dev))
		active.remove(*old_dev);
	if (old_dev->parent)
		old_dev->parent->children.remove(*old_dev);

	return 0;
}

int register_driver(driver_d *drv)
{
	if (!drv->bus)
		BUG();

	driver_list.push_back(*drv);
	drv->bus->driver_list.push_back(*drv);

	for (device_d &dev : drv->bus->device_list)
		if (!dev.driver)
			match_and_probe(&dev, drv);

	return 0;
}

void unregister_driver(driver_d *drv)
{
	driver_list.remove(*drv);
	drv->bus->driver_list.remove(*drv);
}

int bus_register(bus_type *bus)
{
	for (bus_type &b : bus_list)
		if (!strcmp(b.name, bus->name))
			return -EEXIST;

	device_d *dev = static_cast<device_d *>(xzalloc(sizeof(*dev)));
	if (dev_set_name(dev, bus->name)) {
		free(dev);
		return -EINVAL;
	}
	dev->id = DEVICE_ID_SOLE;
	bus->dev = dev;

	// The zeroed record has no bus and no parent, so this only puts it on the device list. It
	// fails if the name is already taken with the same id.
	int ret = register_device(dev);
	if (ret) {
		bus->dev = nullptr;
		free(dev);
		return ret;
	}

	bus_list.push_back(*bus);
	return 0;
}

// Calls each driver's own remove, not the bus's, and leaves the devices registered.
void devices_shutdown()
{
	for (device_d &dev : active)
		if (dev.driver && dev.driver->remove)
			dev.driver->remove(&dev);
}

int dev_printf(const device_d *dev, const char *format, ...)
{
	int ret = 0;

	if (dev->driver && dev->driver->name)
		ret += printf("%s ", dev->driver->name);
	ret += printf("%s: ", dev_id(dev));

	va_list args;
	va_start(args, format);
	ret += vprintf(format, args);
	va_end(args);

	return ret;
}

// num counts memory resources only: with another type at index 0 and memory at 1 and 2, num 1
// yields index 2.
resource *dev_get_resource(device_d *dev, int num)
{
	int n = 0;
	for (int i = 0; i < dev->num_resources; i++) {
		resource *res = &dev->resource[i];
		if ((res->flags & IORESOURCE_TYPE_BITS) == IORESOURCE_MEM) {
			if (n == num)
				return res;
			n++;
		}
	}
	return nullptr;
}

void *dev_get_mem_region(device_d *dev, int num)
{
	resource *res = dev_get_resource(dev, num);
	return res ? reinterpret_cast<void *>(res->start) : nullptr;
}

int dev_claim_mem_region(device_d *dev, int num, resource **region)
{
	resource *res = dev_get_resource(dev, num);
	if (!res)
		return -ENODEV;
	*region = request_iomem_region(dev_id(dev), res->start, res->end);
	return *region ? 0 : -EBUSY;
}

void *dev_request_mem_region(device_d *dev, int num)
{
	resource *region;
	if (dev_claim_mem_region(dev, num, &region))
		return nullptr;
	return reinterpret_cast<void *>(region->start);
}

// A device matched by its plain name has neither entry and gets -ENODEV.
int dev_get_drvdata(device_d *dev, unsigned long *data)
{
	if (dev->of_id_entry) {
		*data = dev->of_id_entry->data;
		return 0;
	}
	if (dev->id_entry) {
		*data = dev->id_entry->driver_data;
		return 0;
	}
	return -ENODEV;
}

} // namespace vexmoor
