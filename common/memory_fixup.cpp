// The device tree fixup that writes the SDRAM banks into the memory node
// handed to the kernel: device_type "memory" and reg with each bank's start
// and size in the tree's cell sizes.

#include "ctype.h"
#include "errno.h"
#include "init.h"
#include "memory.h"
#include "of.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

constexpr int MEMORY_REG_SIZE = 256;
// The widest address or size this fixup writes, in 32-bit cells.
constexpr int MEMORY_MAX_CELLS = 4;

// The top-level memory node: "memory" or, as dtc writes it, one with a unit
// address ("memory@40000000"). A tree that has one gets no second.
static bool is_memory_name(const char *name)
{
	const char memory[] = "memory";
	for (size_t i = 0; i < sizeof(memory) - 1; i++)
		if (tolower(name[i]) != memory[i])
			return false;
	return name[6] == 0 || name[6] == '@';
}

static device_node *of_find_memory_node(device_node *root)
{
	for (device_node &child : root->children)
		if (is_memory_name(child.name))
			return &child;
	return nullptr;
}

static void put_cells(u8 *buf, int cells, u64 value)
{
	memset(buf, 0, static_cast<size_t>(cells) * 4);
	fdt_write32(buf + (cells - 1) * 4, static_cast<u32>(value));
	if (cells > 1)
		fdt_write32(buf + (cells - 2) * 4, static_cast<u32>(value >> 32));
}

int of_memory_fixup(device_node *root)
{
	if (!root)
		return -EINVAL;

	// The cells that apply to a top-level node are the root's; everything
	// is checked before the tree is changed.
	int addr_cells = of_n_addr_cells(root);
	int size_cells = of_n_size_cells(root);
	if (addr_cells < 1 || addr_cells > MEMORY_MAX_CELLS || size_cells < 1 ||
	    size_cells > MEMORY_MAX_CELLS) {
		printf("memory fixup: unusable #address-cells %d / #size-cells %d\n", addr_cells,
		       size_cells);
		return -EINVAL;
	}

	u8 reg[MEMORY_REG_SIZE];
	int len = 0;
	const int entry = (addr_cells + size_cells) * 4;
	for (memory_bank &bank : memory_banks) {
		if (len + entry > MEMORY_REG_SIZE) {
			printf("memory fixup: too many banks for reg\n");
			return -EINVAL;
		}
		put_cells(reg + len, addr_cells, bank.start);
		put_cells(reg + len + addr_cells * 4, size_cells, bank.size);
		len += entry;
	}

	device_node *memory = of_find_memory_node(root);
	if (!memory)
		memory = of_create_node(root, "/memory");
	if (!memory)
		return -ENOMEM;

	if (int ret = of_set_property(memory, "device_type", "memory", 7, 1))
		return ret;
	if (int ret = of_set_property(memory, "reg", reg, len, 1)) {
		printf("could not set reg %s.\n", strerror(-ret));
		return ret;
	}
	return 0;
}

static int of_register_memory_fixup()
{
	return of_register_fixup(of_memory_fixup);
}
late_initcall(of_register_memory_fixup);

} // namespace vexmoor
