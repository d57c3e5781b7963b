// The platform bus: devices the board declares, matched to drivers by name
// or by an entry of the driver's id table.

#include "driver.h"
#include "init.h"
#include "string.h"

namespace vexmoor {

int platform_match(device_d *dev, driver_d *drv)
{
	if (!strcmp(dev->name, drv->name))
		return 0;

	if (drv->id_table) {
		for (const platform_device_id *id = drv->id_table; id->name; id++) {
			if (!strcmp(dev->name, id->name)) {
				dev->id_entry = id;
				return 0;
			}
		}
	}

	return -1;
}

int platform_probe(device_d *dev)
{
	return dev->driver->probe(dev);
}

void platform_remove(device_d *dev)
{
	if (dev->driver->remove)
		dev->driver->remove(dev);
}

constinit static bus_type platform_bus = {
	.name = "platform",
	.match = platform_match,
	.probe = platform_probe,
	.remove = platform_remove,
};

int platform_driver_register(driver_d *drv)
{
	drv->bus = &platform_bus;
	return register_driver(drv);
}

int platform_device_register(device_d *new_device)
{
	new_device->bus = &platform_bus;
	return register_device(new_device);
}

int platform_init()
{
	return bus_register(&platform_bus);
}
pure_initcall(platform_init);

} // namespace vexmoor
