// oftree: load a device tree blob into the internal tree (merging into one
// that is there), free it, dump a blob or the internal tree, or save the
// fixed-up internal tree to a file.

#include "command.h"
#include "errno.h"
#include "fcntl.h"
#include "fs.h"
#include "getopt.h"
#include "libfile.h"
#include "linux/stat.h"
#include "malloc.h"
#include "of.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Writes the fixed-up internal tree to file: 0, or 1 after a message.
static int oftree_save(const char *file)
{
	fdt_header *fdt = of_get_fixed_tree(nullptr);
	if (!fdt) {
		printf("no devicetree available\n");
		return -EINVAL;
	}
	scope_exit free_fdt([&] { free(fdt); });

	// A file is written afresh; a device file is written over in place
	// (it cannot be truncated).
	struct stat st;
	bool device = !stat(file, &st) && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
	int fd = open(file, O_WRONLY | O_CREAT | (device ? 0 : O_TRUNC));
	if (fd < 0) {
		printf("could not open %s: %s\n", file, errno_str());
		return 1;
	}
	size_t size = fdt_read32(&fdt->totalsize);
	int written = write_full(fd, fdt, size);
	int err = written < 0 ? -written : 0;
	int closed = close(fd);
	if (written < 0 || static_cast<size_t>(written) != size || closed < 0) {
		printf("could not write %s: %s\n", file,
		       strerror(err ? err : closed < 0 ? -closed : ENOSPC));
		return 1;
	}
	return 0;
}

static int oftree_load(const char *file, bool load)
{
	size_t size;
	void *fdt = read_file(file, &size);
	if (!fdt) {
		printf("unable to read %s\n", file);
		return 1;
	}
	scope_exit free_fdt([&] { free(fdt); });

	if (load) {
		// Into the internal tree if there is one (a failed merge frees
		// it), else into a new tree that is then installed.
		device_node *root = of_get_root_node();
		device_node *tree = of_unflatten_dtb(root, fdt, size);
		if (IS_ERR(tree)) {
			printf("parse oftree: %s\n", strerror(static_cast<int>(-PTR_ERR(tree))));
			return static_cast<int>(PTR_ERR(tree));
		}
		if (!root)
			(void)of_set_root_node(tree);
		return 0;
	}

	device_node *tree = of_unflatten_dtb(nullptr, fdt, size);
	if (IS_ERR(tree)) {
		printf("parse oftree: %s\n", strerror(static_cast<int>(-PTR_ERR(tree))));
		return 1;
	}
	of_print_nodes(tree, 0);
	of_free(tree);
	return 0;
}

static int do_oftree(int argc, char *argv[])
{
	bool load = false, dump = false, free_tree = false, save = false;
	const char *node = "/";
	int opt;

	while ((opt = getopt(argc, argv, "dpfn:ls")) > 0) {
		switch (opt) {
		case 'l':
			load = true;
			break;
		case 'p':
			printf("oftree device probe support disabled\n");
			return COMMAND_ERROR_USAGE;
		case 'd':
			dump = true;
			break;
		case 'f':
			free_tree = true;
			break;
		case 'n':
			node = optarg;
			break;
		case 's':
			save = true;
			break;
		default:
			return COMMAND_ERROR_USAGE;
		}
	}

	if (free_tree) {
		of_free(of_get_root_node());
		return 0;
	}

	const char *file = optind < argc ? argv[optind] : nullptr;
	if (!load && !dump && !save)
		return COMMAND_ERROR_USAGE;

	if (save) {
		if (!file) {
			printf("no file given\n");
			return -ENOENT;
		}
		return oftree_save(file);
	}

	if (file)
		return oftree_load(file, load);

	if (load) {
		printf("no fdt given\n");
		return -ENOENT;
	}
	device_node *np = of_find_node_by_path(node);
	if (!np)
		return -ENOENT;
	of_print_nodes(np, 0);
	return 0;
}

VEXMOOR_COMMAND(oftree) = {
	.name = "oftree",
	.cmd = do_oftree,
	.usage = "handle devicetrees",
	.help = "Usage: oftree [OPTIONS] [DTB]\n"
		"-l\tLoad [DTB] to internal devicetree\n"
		"-p\tprobe devices from stored devicetree\n"
		"-d\tdump oftree from [DTB] or the parsed tree if no dtb is given\n"
		"-f\tfree stored devicetree\n"
		"-n <node>\tspecify root devicenode to dump for -d\n",
};

} // namespace vexmoor
