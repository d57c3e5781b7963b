// The device tree checks the targets share: a blob's length, and a tree
// that writes back into a blob which reads again into a tree writing the
// same bytes.
#pragma once

#include <cstdlib>
#include <cstring>

#include "errno.h"
#include "fdt.h"
#include "malloc.h"
#include "of.h"

namespace fuzz {

inline size_t fdt_total(const vexmoor::fdt_header *f)
{
	return vexmoor::fdt_read32(&f->totalsize);
}

// The tree read back from root's blob (the caller frees it); aborts when
// root does not flatten, its blob does not read, or the tree read flattens
// to other bytes.
inline vexmoor::device_node *written_back(vexmoor::device_node *root)
{
	vexmoor::fdt_header *blob = vexmoor::of_flatten_dtb(root);
	if (!blob)
		abort();
	vexmoor::device_node *again = vexmoor::of_unflatten_dtb(nullptr, blob, fdt_total(blob));
	if (IS_ERR_OR_NULL(again))
		abort();
	vexmoor::fdt_header *blob2 = vexmoor::of_flatten_dtb(again);
	if (!blob2 || fdt_total(blob2) != fdt_total(blob) ||
	    ::memcmp(blob, blob2, fdt_total(blob)))
		abort();
	vexmoor::free(blob2);
	vexmoor::free(blob);
	return again;
}

} // namespace fuzz
