// The device model: buses, drivers and devices, matched by name and bound
// synchronously at registration.
#pragma once

#include "compiler.h"
#include "cdev.h"
#include "intrusive_list.h"
#include "param.h"
#include "types.h"

namespace vexmoor {

struct bus_type;
struct device_d;
struct driver_d;
struct cdev;
struct device_node;

constexpr int DEVICE_ID_SOLE = -1;
constexpr int DEVICE_ID_AUTO = -2;
constexpr std::size_t MAX_DRIVER_NAME = 32;
constexpr std::size_t DEV_ID_SIZE = 48;

constexpr unsigned long IORESOURCE_TYPE_BITS = 0x1f00;
constexpr unsigned long IORESOURCE_MEM = 0x200;
constexpr unsigned long IORESOURCE_MEM_RAM = 0x201;

struct resource {
	resource_size_t start;
	resource_size_t end;
	const char *name;
	unsigned long flags;
	resource *parent;
	list_node sibling; // in parent->children
	intrusive_list<&resource::sibling> children;
};

inline resource_size_t resource_size(const resource *res)
{
	return res->end - res->start + 1;
}

struct platform_device_id {
	const char *name;
	unsigned long driver_data;
};

struct of_device_id {
	const char *compatible;
	unsigned long data;
};

struct driver_d {
	const char *name;
	list_node list;     // in driver_list
	list_node bus_list; // in bus->driver_list
	int (*probe)(device_d *);
	void (*remove)(device_d *);
	bus_type *bus;
	const platform_device_id *id_table;
	const of_device_id *of_compatible;
};

struct device_d {
	char name[MAX_DRIVER_NAME];
	int id;
	struct resource *resource;
	int num_resources;
	void *platform_data;
	void *priv;
	void *type_data;
	driver_d *driver;
	list_node list;     // in device_list
	list_node bus_list; // in bus->device_list
	list_node sibling;  // in parent->children
	intrusive_list<&device_d::sibling> children;
	list_node active; // in active, once probed
	device_d *parent;
	bus_type *bus;
	intrusive_list<&param_d::list> parameters;
	intrusive_list<&cdev::devices_list> cdevs;
	const platform_device_id *id_entry;
	struct device_node *device_node;
	const of_device_id *of_id_entry;
	void (*info)(device_d *);
	int (*detect)(device_d *);
};

struct bus_type {
	const char *name;
	int (*match)(device_d *dev, driver_d *drv);
	int (*probe)(device_d *dev);
	void (*remove)(device_d *dev);
	device_d *dev;
	list_node list; // in bus_list
	intrusive_list<&device_d::bus_list> device_list;
	intrusive_list<&driver_d::bus_list> driver_list;
};

extern intrusive_list<&bus_type::list> bus_list;
extern intrusive_list<&device_d::list> device_list;
extern intrusive_list<&driver_d::list> driver_list;

[[nodiscard]] int bus_register(bus_type *bus);
[[nodiscard]] int register_device(device_d *new_device);
[[nodiscard]] int unregister_device(device_d *old_dev);
[[nodiscard]] int register_driver(driver_d *drv);
// Takes the driver off the registries; no device may be bound to it.
void unregister_driver(driver_d *drv);
[[nodiscard]] int device_probe(device_d *dev);
void devices_shutdown();
// Start-up function of level 0: registers the bus "platform".
[[nodiscard]] int platform_init();
[[nodiscard]] int platform_driver_register(driver_d *drv);
[[nodiscard]] int platform_device_register(device_d *new_device);
// The bus calls of a bus whose drivers are plain driver_d records (the
// platform bus and I2C): a match by name or by an entry of the driver's id
// table (0), the driver's probe, and its remove where it has one.
int platform_match(device_d *dev, driver_d *drv);
int platform_probe(device_d *dev);
void platform_remove(device_d *dev);

// Copies name into dev->name; refuses (-EINVAL) a name that does not fit.
[[nodiscard]] int dev_set_name(device_d *dev, const char *name);

// Null when the device cannot be registered (its name and id are taken).
[[nodiscard]] device_d *add_generic_device_res(const char *devname, int id, resource *res, int nb,
					       void *pdata);
[[nodiscard]] device_d *add_generic_device(const char *devname, int id, const char *resname,
					   resource_size_t start, resource_size_t size,
					   unsigned int flags, void *pdata);

const char *dev_id(const device_d *dev);
device_d *get_device_by_name(const char *name);
device_d *get_device_by_name_id(const char *name, int id);
[[nodiscard]] int get_free_deviceid(const char *name_template);
resource *dev_get_resource(device_d *dev, int num);
[[nodiscard]] void *dev_get_mem_region(device_d *dev, int num);
[[nodiscard]] void *dev_request_mem_region(device_d *dev, int num);
// Resource num of dev claimed in the I/O memory map under the device's
// name: -ENODEV when there is none, -EBUSY when it overlaps a claim.
[[nodiscard]] int dev_claim_mem_region(device_d *dev, int num, resource **region);
[[nodiscard]] int generic_memmap_rw(cdev *cdev, void **map, int flags);
[[nodiscard]] int dev_get_drvdata(device_d *dev, unsigned long *data);
int dev_printf(const device_d *dev, const char *format, ...) VEXMOOR_PRINTF(2, 3);

inline const char *dev_name(const device_d *dev)
{
	return dev_id(dev);
}

} // namespace vexmoor
