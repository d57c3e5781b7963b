// The tree of claimed address ranges: every claim lies inside its parent and
// never overlaps a sibling, so that no two users take the same memory or
// register space. Rooted at iomem_resource. SDRAM claims go inside the
// regions of the memory banks.

#include "errno.h"
#include "malloc.h"
#include "memory.h"

namespace vexmoor {

constinit resource iomem_resource = {
	.start = 0,
	.end = ~resource_size_t(0),
	.name = "iomem",
	.flags = 0,
	.parent = nullptr,
};

// A private copy of the claimer's name, which may be a temporary buffer.
static char *copy_name(const char *name)
{
	size_t len = 0;
	while (name[len])
		len++;

	char *copy = static_cast<char *>(malloc(len + 1));
	if (!copy)
		return nullptr;
	for (size_t i = 0; i <= len; i++)
		copy[i] = name[i];
	return copy;
}

resource *request_region(resource *parent, const char *name, resource_size_t start,
			 resource_size_t end)
{
	if (end < start || start < parent->start || end > parent->end)
		return nullptr;

	// The children stand in ascending order: the new region goes in front of
	// the first child that starts above its end, and must not reach into
	// any child before that one.
	resource *before = nullptr;
	for (resource &child : parent->children) {
		if (child.start > end) {
			before = &child;
			break;
		}
		if (start <= child.end)
			return nullptr;
	}

	resource *res = static_cast<resource *>(calloc(1, sizeof(*res)));
	if (!res)
		return nullptr;
	char *copy = copy_name(name);
	if (!copy) {
		free(res);
		return nullptr;
	}

	res->start = start;
	res->end = end;
	res->name = copy;
	res->parent = parent;
	if (before)
		parent->children.insert_before(*before, *res);
	else
		parent->children.push_back(*res);
	return res;
}

int release_region(resource *res)
{
	if (!res->children.empty())
		return -EBUSY;

	res->parent->children.remove(*res);
	free(const_cast<char *>(res->name));
	free(res);
	return 0;
}

resource *request_iomem_region(const char *name, resource_size_t start, resource_size_t end)
{
	return request_region(&iomem_resource, name, start, end);
}

constinit intrusive_list<&memory_bank::list> memory_banks;

// A range that spans two banks is never granted: each bank is tried on its
// own. An empty range is refused; at address 0 its end would wrap and ask for
// the whole address space.
resource *request_sdram_region(const char *name, resource_size_t start, resource_size_t size)
{
	if (!size)
		return nullptr;
	resource_size_t end = start + size - 1;

	for (memory_bank &bank : memory_banks)
		if (resource *res = request_region(bank.res, name, start, end))
			return res;
	return nullptr;
}

int release_sdram_region(resource *res)
{
	return release_region(res);
}

} // namespace vexmoor
