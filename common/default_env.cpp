// The built-in default environment as the device file /dev/defaultenv: a
// memory device over the image the program carries. It is read-only: the
// image lies in read-only data.

#include "driver.h"
#include "envfs.h"
#include "errno.h"
#include "init.h"
#include "memcmds.h"

namespace vexmoor {

constinit static mem_platform_data defaultenv_pdata = {.cdev_flags = CDEV_READONLY};

int register_default_env()
{
	if (!add_generic_device("mem", DEVICE_ID_AUTO, "defaultenv",
				reinterpret_cast<resource_size_t>(default_environment),
				default_environment_size, IORESOURCE_MEM_RAM, &defaultenv_pdata))
		return -ENODEV;
	return 0;
}
device_initcall(register_default_env);

} // namespace vexmoor
