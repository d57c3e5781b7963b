// The live device tree: nodes carrying byte-string properties, read from and
// written to flattened blobs (fdt.h), looked up by name and path, dumped,
// and fixed up before it goes to the kernel. Calls for every user of trees:
// the boot manager, the ARM hand-off, the oftree command, the board.
#pragma once

#include "fdt.h"
#include "intrusive_list.h"
#include "types.h"

namespace vexmoor {

struct device_d;
struct resource;

using phandle = u32;

// Trees nest at most this deep (the root is depth 0). The unflattener
// refuses deeper blobs and every walk of a tree stops there, so no walk
// can run the stack out.
constexpr int OF_MAX_DEPTH = 64;

struct device_node;

struct property {
	char *name;
	int length;
	void *value;
	list_node list;    // in node->properties
	device_node *node; // the node that holds it, so that it can be unlinked
};

struct device_node {
	char *name;      // as in the blob, unit address included; "" for a root
	char *full_name; // parent's full_name, "/", name; "" for a root
	intrusive_list<&property::list> properties;
	device_node *parent;
	list_node parent_list; // in parent->children
	intrusive_list<&device_node::parent_list> children;
	// In the tree's list of all nodes: the root heads it (all_nodes), each
	// new node goes directly after its parent.
	list_node list;
	intrusive_list<&device_node::list> all_nodes; // a root's only
	struct resource *resource;
	int num_resource;
	struct device_d *device;
	list_node phandles;
	::vexmoor::phandle phandle;
};

// Reading and writing blobs.
//
// Unflattens the blob of size bytes at infdt into root (merging: existing
// properties get the blob's values, one copy of each name left, as
// of_merge_property does; missing nodes and properties are added)
// or, with root nullptr, into a new tree. The result is the root or an
// error pointer (-EINVAL, -ESPIPE, -ENOMEM); on an error the tree under
// construction, or the tree given, is freed.
[[nodiscard]] device_node *of_unflatten_dtb(device_node *root, const void *infdt, size_t size);
// A new blob (version 17, reservation block of 16 empty entries) on the
// heap; the caller frees it. nullptr on failure.
[[nodiscard]] fdt_header *of_flatten_dtb(device_node *root);

// Building and freeing.
[[nodiscard]] device_node *of_new_node(device_node *parent, const char *name);
[[nodiscard]] property *of_new_property(device_node *node, const char *name, const void *data,
					int len);
void of_delete_property(property *pp);
// 0; -ENOENT without node or when the property is missing and create is 0;
// -ENOMEM. A replaced property moves to the end of the node's list; every
// other copy of its name (a blob may repeat one in a node) goes.
[[nodiscard]] int of_set_property(device_node *node, const char *name, const void *val, int len,
				  int create);
// A blob's property merged into node: the first property of the name takes
// the value in its place and every later copy of the name goes, or a new
// property is appended. 0, -EINVAL for a negative len, or -ENOMEM (the old
// value stays).
[[nodiscard]] int of_merge_property(device_node *node, const char *name, const void *val,
				    int len);
// Frees node and everything below it; freeing the internal tree uninstalls it.
void of_free(device_node *node);

// Queries.
property *of_find_property(const device_node *np, const char *name, int *lenp);
const void *of_get_property(const device_node *np, const char *name, int *lenp);
device_node *of_get_child_by_name(const device_node *node, const char *name);
device_node *of_find_node_by_path_from(device_node *from, const char *path);
device_node *of_find_node_by_path(const char *path);
[[nodiscard]] device_node *of_create_node(device_node *root, const char *path);
// Cells of an address and of a size for np's "reg" (1 to 4; 1 when no
// valid "#address-cells" / "#size-cells" is found up the tree).
int of_n_addr_cells(const device_node *np);
int of_n_size_cells(const device_node *np);
// Depth of np below its root (0 for a root).
int of_node_depth(const device_node *np);

// The internal tree (installed by "oftree -l").
device_node *of_get_root_node();
// 0, or -EBUSY when a tree is installed and node is not nullptr.
[[nodiscard]] int of_set_root_node(device_node *node);

// The dump of "oftree -d", from node at indent tabs.
void of_print_nodes(device_node *node, int indent);

// /chosen linux,initrd-start and -end (end inclusive; end 0 removes them,
// every copy).
// 0, or -EINVAL without /chosen.
[[nodiscard]] int of_add_initrd(device_node *root, resource_size_t start, resource_size_t end);
const char *of_get_model();
int of_device_is_stdout_path(device_d *dev);

// Fixups: what the loader writes into every tree that goes to the kernel,
// in registration order.
using of_fixup_fn = int (*)(device_node *root);
struct of_fixup {
	of_fixup_fn fixup;
	list_node list; // in of_fixup_list
};
[[nodiscard]] int of_register_fixup(of_fixup_fn fixup);
// 0, or the first non-zero result of a fixup (the rest are not run).
[[nodiscard]] int of_fix_tree(device_node *root);
// Fixes root (nullptr: the internal tree) and flattens it; nullptr when there
// is no tree or a fixup or the flattening fails. The caller frees the blob.
[[nodiscard]] fdt_header *of_get_fixed_tree(device_node *root);
[[nodiscard]] int of_fixup_bootargs(device_node *root);
// "commandline: ..." from root's /chosen bootargs.
void of_print_cmdline(device_node *root);
// /memory device_type and reg from the SDRAM banks.
[[nodiscard]] int of_memory_fixup(device_node *root);

} // namespace vexmoor
