// Devices made from a name and a list of address ranges, the way boards and
// subsystems declare their hardware.

#include "driver.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

device_d *add_generic_device_res(const char *devname, int id, resource *res, int nb, void *pdata)
{
	device_d *dev = static_cast<device_d *>(xzalloc(sizeof(*dev)));

	if (dev_set_name(dev, devname)) {
		// A name longer than the record holds is refused, never copied
		// past the field.
		printf("add_generic_device: name too long: %s\n", devname);
		free(dev);
		return nullptr;
	}
	dev->id = id;
	dev->platform_data = pdata;
	dev->resource = res;
	dev->num_resources = nb;

	// A device that could not be registered (its name and id taken) is
	// no device: handing it back would report the failure as success.
	if (platform_device_register(dev)) {
		free(dev);
		return nullptr;
	}
	return dev;
}

device_d *add_generic_device(const char *devname, int id, const char *resname,
			     resource_size_t start, resource_size_t size, unsigned int flags,
			     void *pdata)
{
	resource *res = static_cast<resource *>(xzalloc(sizeof(*res)));

	if (resname)
		res->name = xstrdup(resname);
	res->start = start;
	res->end = start + size - 1;
	res->flags = flags;

	device_d *dev = add_generic_device_res(devname, id, res, 1, pdata);
	if (!dev) {
		free(const_cast<char *>(res->name));
		free(res);
	}
	return dev;
}

} // namespace vexmoor
