// Device tree fixups: what the loader writes into every tree before it goes
// to the kernel (the command line into /chosen), the list they run from in
// registration order, and the fixed, flattened tree.

#include <new>

#include "boot.h"
#include "errno.h"
#include "init.h"
#include "malloc.h"
#include "of.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

constinit static intrusive_list<&of_fixup::list> of_fixup_list;

int of_register_fixup(of_fixup_fn fixup)
{
	auto *entry = new (xzalloc(sizeof(of_fixup))) of_fixup{};
	entry->fixup = fixup;
	of_fixup_list.push_back(*entry);
	return 0;
}

int of_fix_tree(device_node *root)
{
	for (of_fixup &f : of_fixup_list)
		if (int ret = f.fixup(root))
			return ret;
	return 0;
}

fdt_header *of_get_fixed_tree(device_node *root)
{
	if (!root)
		root = of_get_root_node();
	if (!root)
		return nullptr;
	if (of_fix_tree(root))
		return nullptr;
	return of_flatten_dtb(root);
}

int of_fixup_bootargs(device_node *root)
{
	const char *cmdline = linux_bootargs_get();
	if (!cmdline)
		return 0;
	if (IS_ERR(cmdline))
		return static_cast<int>(PTR_ERR(cmdline));

	device_node *chosen = of_create_node(root, "/chosen");
	if (!chosen)
		return -ENOMEM;

	size_t len = strlen(cmdline) + 1;
	if (len > 0x7fffffff)
		return -EINVAL;
	return of_set_property(chosen, "bootargs", cmdline, static_cast<int>(len), 1);
}

static int of_register_bootargs_fixup()
{
	return of_register_fixup(of_fixup_bootargs);
}
late_initcall(of_register_bootargs_fixup);

void of_print_cmdline(device_node *root)
{
	device_node *chosen = of_find_node_by_path_from(root, "/chosen");
	if (!chosen) {
		printf("commandline: no /chosen node\n");
		return;
	}
	// The value is the tree's bytes: printed up to its first zero and
	// never beyond its length.
	int len = 0;
	const char *bootargs = static_cast<const char *>(of_get_property(chosen, "bootargs", &len));
	if (!bootargs)
		len = 0;
	printf("commandline: %.*s\n", static_cast<int>(bootargs ? strnlen(bootargs, len) : 0),
	       bootargs ? bootargs : "");
}

} // namespace vexmoor
