// The device tree reader over arbitrary blobs: an input is refused with one
// of the reader's errors or becomes a tree no deeper than the limit whose
// paths are its names; its written blob reads back into a tree that writes
// the same bytes, takes the input merged in, prints, takes the fixups, and
// everything is freed. A blob that reads is read again, and merged into a
// tree, with one allocation refused (which one the input decides): the
// reader fails with -ENOMEM, leaves nothing on the heap (the tree merged
// into is freed) and the heap's check holds; a never-failing allocator
// reached on the way would stop the loader and the target.
#include "common/dlmalloc.h"
#include "fuzz_support.h"
#include "fuzz_tree.h"
#include "of.h"

// The loader's checked allocators, counted; the one numbered fail_at (from
// 0) is refused. Wrapped at link time (tests/fuzz/CMakeLists.txt), so that
// the never-failing forms, which call malloc, are counted too.
namespace {
long allocations;
long fail_at = -1;
bool refuse()
{
	return allocations++ == fail_at;
}
} // namespace

extern "C" {
void *__real__ZN7vexmoor6mallocEm(size_t);
void *__real__ZN7vexmoor6callocEmm(size_t, size_t);
void *__wrap__ZN7vexmoor6mallocEm(size_t size)
{
	return refuse() ? nullptr : __real__ZN7vexmoor6mallocEm(size);
}
void *__wrap__ZN7vexmoor6callocEmm(size_t n, size_t size)
{
	return refuse() ? nullptr : __real__ZN7vexmoor6callocEmm(n, size);
}
}

namespace {

using namespace vexmoor;

uint64_t fnv1a(const uint8_t *data, size_t size)
{
	uint64_t h = 0xcbf29ce484222325ull;
	for (size_t i = 0; i < size; i++)
		h = (h ^ data[i]) * 0x100000001b3ull;
	return h;
}

// Unflattens the input (into a copy of into when given) once to count its
// allocations, and again with the one the input chooses refused: that must
// fail with -ENOMEM and leave the heap as it was before the copy.
void check_refused_allocation(const uint8_t *data, size_t size, device_node *into)
{
	device_node *copy = into ? fuzz::written_back(into) : nullptr;
	allocations = 0;
	device_node *r = of_unflatten_dtb(copy, data, size);
	const long calls = allocations;
	if (IS_ERR_OR_NULL(r))
		abort();
	of_free(r);
	if (!calls)
		return;

	const size_t in_use = dlmalloc::in_use();
	copy = into ? fuzz::written_back(into) : nullptr;
	allocations = 0;
	fail_at = static_cast<long>(fnv1a(data, size) % static_cast<uint64_t>(calls));
	r = of_unflatten_dtb(copy, data, size);
	fail_at = -1;
	if (!IS_ERR(r) || PTR_ERR(r) != -ENOMEM)
		abort();
	if (dlmalloc::in_use() != in_use || dlmalloc::verify())
		abort();
}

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

	check_refused_allocation(data, size, nullptr);
	check_refused_allocation(data, size, again);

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
