// The device tree reader over arbitrary blobs: an input is refused with one
// of the reader's errors or becomes a tree no deeper than the limit whose
// paths are its names; its written blob reads back into a tree that writes
// the same bytes, takes the input merged in, prints, takes the fixups, and
// everything is freed.
#include "fuzz_support.h"
#include "fuzz_tree.h"
#include "of.h"

namespace {

using namespace vexmoor;

void check_tree(device_node *root)
{
	if (root->parent || *root->name || *root->full_name)
		abort();
	for (device_node &np : root->all_nodes) {
		if (of_node_depth(&np) > OF_MAX_DEPTH || !np.parent)
			abort();
		size_t plen = strlen(np.parent->full_name);
		if (strncmp(np.full_name, np.parent->full_name, plen) || np.full_name[plen] != '/' ||
		    strcmp(np.full_name + plen + 1, np.name))
			abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	device_node *root = of_unflatten_dtb(nullptr, data, size);
	if (IS_ERR(root)) {
		long err = PTR_ERR(root);
		if (err != -EINVAL && err != -ESPIPE && err != -ENOMEM)
			abort();
		return 0;
	}
	if (!root)
		abort();
	check_tree(root);

	device_node *again = fuzz::written_back(root);

	// The input merges into the tree it made (names that differ only in
	// case, or repeated properties, may merge differently, so the result
	// is not compared).
	if (of_unflatten_dtb(again, data, size) != again)
		abort();
	check_tree(again);

	if (size < 65536)
		of_print_nodes(root, 0);
	(void)of_memory_fixup(root);
	(void)of_fixup_bootargs(root);
	fdt_header *fixed = of_flatten_dtb(root);
	if (!fixed || IS_ERR_OR_NULL(of_unflatten_dtb(again, fixed, fuzz::fdt_total(fixed))))
		abort();
	check_tree(again);

	vexmoor::free(fixed);
	of_free(again);
	of_free(root);
	return 0;
}
