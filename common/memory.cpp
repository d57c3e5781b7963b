// The SDRAM banks the board declares, each with its region in the I/O memory
// tree and a memory device over it; the start-up claims of the image and the
// malloc area, and the report of the malloc area.

#include "common.h"
#include "driver.h"
#include "errno.h"
#include "init.h"
#include "malloc.h"
#include "memory.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

int vexmoor_add_memory_bank(const char *name, resource_size_t start, resource_size_t size)
{
	// An empty bank cannot be claimed; at address 0 its end would wrap and
	// claim the whole address space.
	if (!size)
		return -EBUSY;

	memory_bank *bank = static_cast<memory_bank *>(calloc(1, sizeof(*bank)));
	if (!bank)
		return -ENOMEM;

	bank->res = request_iomem_region(name, start, start + size - 1);
	if (!bank->res) {
		free(bank);
		return -EBUSY;
	}

	// Bit 0 of the flags marks the device as backed by RAM.
	bank->dev = add_generic_device("mem", DEVICE_ID_AUTO, name, start, size, IORESOURCE_MEM_RAM,
				       nullptr);
	if (!bank->dev) {
		(void)release_region(bank->res); // claimed just above: cannot fail
		free(bank);
		return -ENODEV;
	}
	bank->start = start;
	bank->size = size;
	memory_banks.push_back(*bank);
	return 0;
}

// Later claims (a kernel, an initrd, a device tree) must not land on the heap
// or the image. A part that lies outside SDRAM on some set-up is not claimed.
static int mem_malloc_resource()
{
	unsigned long start = mem_malloc_start();
	unsigned long end = mem_malloc_end();
	image_layout image = arch_image_layout();

	(void)request_sdram_region("malloc space", start, end - start + 1);
	(void)request_sdram_region("vexmoor", image.stext, image.etext - image.stext);
	(void)request_sdram_region("vexmoor data", image.sdata, image.edata - image.sdata);
	(void)request_sdram_region("bss", image.bss_start, image.bss_stop - image.bss_start);
	return 0;
}
coredevice_initcall(mem_malloc_resource);

// The names under which the loader claims what it runs on: here, the
// stack at start-up and the translation table by the MMU set-up.
constexpr const char *loader_regions[] = {
	"malloc space", "vexmoor", "vexmoor data", "bss", "stack", "ttb",
};

static bool is_loader_region(const resource &res)
{
	for (const char *name : loader_regions)
		if (!strcmp(res.name, name))
			return true;
	return false;
}

const resource *loader_region_in(unsigned long start, unsigned long end)
{
	for (memory_bank &bank : memory_banks) {
		// The claims stand in ascending order: the first that overlaps
		// is the lowest.
		for (resource &res : bank.res->children)
			if (res.start <= end && start <= res.end && is_loader_region(res))
				return &res;
	}
	return nullptr;
}

static int display_meminfo()
{
	unsigned long start = mem_malloc_start();
	unsigned long end = mem_malloc_end();

	printf("malloc space: 0x%08lx -> 0x%08lx (size %s)\n", start, end,
	       size_human_readable(end - start + 1));
	return 0;
}
late_initcall(display_meminfo);

} // namespace vexmoor
