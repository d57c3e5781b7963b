// The mapping of character devices that lie directly on their device's
// first memory resource: the file's bytes are the memory itself.

#include "cdev.h"
#include "driver.h"
#include "errno.h"

namespace vexmoor {

int generic_memmap_rw(cdev *cdev, void **map, int flags)
{
	if (!cdev->dev)
		return -EINVAL;
	*map = dev_get_mem_region(cdev->dev, 0);
	return 0;
}

} // namespace vexmoor
