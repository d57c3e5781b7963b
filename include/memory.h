// SDRAM banks and the tree of claimed address ranges.
#pragma once

#include "driver.h"
#include "intrusive_list.h"
#include "size_human_readable.h"
#include "types.h"

namespace vexmoor {

struct memory_bank {
	list_node list; // in memory_banks
	device_d *dev;
	unsigned long start;
	unsigned long size;
	resource *res;
};

extern intrusive_list<&memory_bank::list> memory_banks;
extern resource iomem_resource;

[[nodiscard]] resource *request_region(resource *parent, const char *name, resource_size_t start,
				       resource_size_t end);
[[nodiscard]] int release_region(resource *res);
[[nodiscard]] resource *request_iomem_region(const char *name, resource_size_t start,
					     resource_size_t end);
[[nodiscard]] int vexmoor_add_memory_bank(const char *name, resource_size_t start,
					  resource_size_t size);
[[nodiscard]] resource *request_sdram_region(const char *name, resource_size_t start,
					     resource_size_t size);
[[nodiscard]] int release_sdram_region(resource *res);

// The lowest of the loader's own SDRAM claims (its heap, image, data, bss,
// stack and translation table) that overlaps start..end (inclusive); null
// when the range touches none. Claims of a boot are not the loader's.
const resource *loader_region_in(unsigned long start, unsigned long end);

} // namespace vexmoor
