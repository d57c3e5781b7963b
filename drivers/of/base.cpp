// The live device tree: nodes and properties, building and freeing trees,
// lookups by name and path, the cell sizes, the internal tree and the
// /chosen initrd properties.

#include <new>

#include "driver.h"
#include "errno.h"
#include "malloc.h"
#include "of.h"
#include "string.h"

namespace vexmoor {

constinit static device_node *root_node = nullptr;

int of_node_depth(const device_node *np)
{
	int depth = 0;
	for (const device_node *p = np ? np->parent : nullptr; p; p = p->parent)
		depth++;
	return depth;
}

static device_node *of_root_of(device_node *np)
{
	while (np->parent)
		np = np->parent;
	return np;
}

static char *of_join_path(const char *parent, const char *name)
{
	size_t plen = strlen(parent);
	size_t nlen = strlen(name);
	size_t len;
	if (__builtin_add_overflow(plen, nlen, &len) || __builtin_add_overflow(len, 2, &len))
		return nullptr;
	char *path = static_cast<char *>(malloc(len));
	if (!path)
		return nullptr;
	memcpy(path, parent, plen);
	path[plen] = '/';
	memcpy(path + plen + 1, name, nlen + 1);
	return path;
}

// A new node, or nullptr when the heap cannot hold it or its names, or the
// parent lies at the deepest level a tree may have. Nodes are made for every
// node of a blob from the card, whose count the blob's size bounds but the
// heap may not hold: the checked allocator, so that the tree is refused and
// not the loader stopped.
device_node *of_new_node(device_node *parent, const char *name)
{
	if (parent && of_node_depth(parent) >= OF_MAX_DEPTH)
		return nullptr;

	void *mem = calloc(1, sizeof(device_node));
	if (!mem)
		return nullptr;
	auto *node = new (mem) device_node{};
	if (!parent) {
		node->name = static_cast<char *>(calloc(1, 1));
		node->full_name = static_cast<char *>(calloc(1, 1));
		if (!node->name || !node->full_name) {
			free(node->name);
			free(node->full_name);
			free(node);
			return nullptr;
		}
		return node;
	}

	if (!name) {
		free(node);
		return nullptr;
	}
	node->name = strdup(name);
	node->full_name = node->name ? of_join_path(parent->full_name, name) : nullptr;
	if (!node->full_name) {
		free(node->name);
		free(node);
		return nullptr;
	}
	node->parent = parent;
	parent->children.push_back(*node);

	device_node *root = of_root_of(parent);
	if (parent == root) {
		root->all_nodes.push_front(*node);
	} else if (device_node *after = root->all_nodes.next(*parent)) {
		root->all_nodes.insert_before(*after, *node);
	} else {
		root->all_nodes.push_back(*node);
	}
	return node;
}

// The property with its value copied (zeros without data); nullptr when the
// heap cannot hold it (one is made for every property of a blob from the
// card).
static property *of_make_property(const char *name, const void *data, int len)
{
	if (len < 0)
		return nullptr;
	void *mem = calloc(1, sizeof(property));
	if (!mem)
		return nullptr;
	auto *pp = new (mem) property{};
	pp->name = strdup(name);
	pp->value = malloc(len ? static_cast<size_t>(len) : 1);
	if (!pp->name || !pp->value) {
		free(pp->name);
		free(pp->value);
		free(pp);
		return nullptr;
	}
	if (data)
		memcpy(pp->value, data, static_cast<size_t>(len));
	else
		memset(pp->value, 0, static_cast<size_t>(len));
	pp->length = len;
	return pp;
}

property *of_new_property(device_node *node, const char *name, const void *data, int len)
{
	property *pp = of_make_property(name, data, len);
	if (pp) {
		pp->node = node;
		node->properties.push_back(*pp);
	}
	return pp;
}

static void of_free_property(property *pp)
{
	free(pp->name);
	free(pp->value);
	free(pp);
}

void of_delete_property(property *pp)
{
	if (!pp)
		return;
	pp->node->properties.remove(*pp);
	of_free_property(pp);
}

property *of_find_property(const device_node *np, const char *name, int *lenp)
{
	if (!np || !name)
		return nullptr;
	for (const property &pp : np->properties) {
		if (!strcmp(pp.name, name)) {
			if (lenp)
				*lenp = pp.length;
			return const_cast<property *>(&pp);
		}
	}
	return nullptr;
}

const void *of_get_property(const device_node *np, const char *name, int *lenp)
{
	property *pp = of_find_property(np, name, lenp);
	return pp ? pp->value : nullptr;
}

// A blob may name a property twice in a node, and is read as it stands:
// a value replaced or removed takes every copy with it (but keep, when it
// is one), so that no older one is left for the kernel to find first.
static void of_delete_copies(device_node *np, const char *name, const property *keep)
{
	for (property *pp = np->properties.first(); pp;) {
		property *next = np->properties.next(*pp);
		if (pp != keep && !strcmp(pp->name, name))
			of_delete_property(pp);
		pp = next;
	}
}

int of_set_property(device_node *np, const char *name, const void *val, int len, int create)
{
	if (!np)
		return -ENOENT;
	property *old = of_find_property(np, name, nullptr);
	if (!old && !create)
		return -ENOENT;
	// The new value is made first: a failure leaves the old one in place.
	property *pp = of_make_property(name, val, len);
	if (!pp)
		return -ENOMEM;
	// By the new copy's name: name may be the old one's.
	of_delete_copies(np, pp->name, nullptr);
	pp->node = np;
	np->properties.push_back(*pp);
	return 0;
}

int of_merge_property(device_node *np, const char *name, const void *val, int len)
{
	if (len < 0)
		return -EINVAL;
	property *first = of_find_property(np, name, nullptr);
	if (!first)
		return of_new_property(np, name, val, len) ? 0 : -ENOMEM;
	// The new value is copied first: a failure leaves the old one.
	void *value = malloc(len ? static_cast<size_t>(len) : 1);
	if (!value)
		return -ENOMEM;
	memcpy(value, val, static_cast<size_t>(len));
	free(first->value);
	first->value = value;
	first->length = len;
	of_delete_copies(np, first->name, first);
	return 0;
}

device_node *of_get_child_by_name(const device_node *node, const char *name)
{
	if (!node || !name)
		return nullptr;
	for (const device_node &child : node->children)
		if (child.name && !strcasecmp(child.name, name))
			return const_cast<device_node *>(&child);
	return nullptr;
}

// Walks path from "from" one component at a time; a missing child is made
// when create is set. A trailing "/" is ignored, an empty component in the
// middle ("//") matches nothing.
static device_node *of_walk_path(device_node *from, const char *path, bool create)
{
	if (!from || !path || path[0] != '/')
		return nullptr;
	device_node *np = from;
	const char *p = path + 1;
	while (*p) {
		const char *slash = strchr(p, '/');
		size_t len = slash ? static_cast<size_t>(slash - p) : strlen(p);
		if (!len)
			return nullptr;
		char *component = static_cast<char *>(malloc(len + 1));
		if (!component)
			return nullptr;
		memcpy(component, p, len);
		component[len] = 0;
		device_node *child = of_get_child_by_name(np, component);
		if (!child && create)
			child = of_new_node(np, component);
		free(component);
		if (!child)
			return nullptr;
		np = child;
		p += len;
		if (*p == '/')
			p++;
	}
	return np;
}

device_node *of_find_node_by_path_from(device_node *from, const char *path)
{
	return of_walk_path(from, path, false);
}

device_node *of_find_node_by_path(const char *path)
{
	return of_walk_path(root_node, path, false);
}

device_node *of_create_node(device_node *root, const char *path)
{
	return of_walk_path(root, path, true);
}

// The nearest value of a cells property up the tree, starting at the
// parent. A property that is not one 32-bit cell does not count.
static int of_n_cells(const device_node *np, const char *name)
{
	if (!np)
		return 1;
	const device_node *p = np->parent ? np->parent : np;
	for (; p; p = p->parent) {
		int len;
		const void *val = of_get_property(p, name, &len);
		if (val && len == 4)
			return static_cast<int>(fdt_read32(val));
	}
	return 1;
}

int of_n_addr_cells(const device_node *np)
{
	return of_n_cells(np, "#address-cells");
}

int of_n_size_cells(const device_node *np)
{
	return of_n_cells(np, "#size-cells");
}

// Frees one node whose children are gone.
static void of_free_one(device_node *node)
{
	for (property &pp : node->properties) {
		node->properties.remove(pp);
		of_free_property(&pp);
	}
	if (node->parent) {
		node->parent->children.remove(*node);
		of_root_of(node)->all_nodes.remove(*node);
	}
	if (node->device)
		node->device->device_node = nullptr;
	else
		free(node->resource);
	if (node == root_node)
		root_node = nullptr;
	free(node->name);
	free(node->full_name);
	free(node);
}

// Without recursion: the deepest last node goes first, then its parent's
// next child, up to node itself.
void of_free(device_node *node)
{
	if (!node)
		return;
	device_node *np = node;
	for (;;) {
		if (device_node *child = np->children.last()) {
			np = child;
			continue;
		}
		device_node *parent = np->parent;
		bool done = np == node;
		of_free_one(np);
		if (done)
			return;
		np = parent;
	}
}

device_node *of_get_root_node()
{
	return root_node;
}

int of_set_root_node(device_node *node)
{
	if (node && root_node)
		return -EBUSY;
	root_node = node;
	return 0;
}

static void of_put_be64(u8 *buf, u64 v)
{
	fdt_write32(buf, static_cast<u32>(v >> 32));
	fdt_write32(buf + 4, static_cast<u32>(v));
}

int of_add_initrd(device_node *root, resource_size_t start, resource_size_t end)
{
	device_node *chosen = of_find_node_by_path_from(root, "/chosen");
	if (!chosen)
		return -EINVAL;
	if (end) {
		u8 buf[8];
		of_put_be64(buf, start);
		(void)of_set_property(chosen, "linux,initrd-start", buf, 8, 1);
		of_put_be64(buf, u64{end} + 1);
		(void)of_set_property(chosen, "linux,initrd-end", buf, 8, 1);
	} else {
		of_delete_copies(chosen, "linux,initrd-start", nullptr);
		of_delete_copies(chosen, "linux,initrd-end", nullptr);
	}
	return 0;
}

// No tree of this system records the board's model or its console: the
// board information keeps its built-in text.
const char *of_get_model()
{
	return nullptr;
}

int of_device_is_stdout_path(device_d *)
{
	return 0;
}

} // namespace vexmoor
