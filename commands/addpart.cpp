// addpart: partitions of a device from a compact description,
// "size[@offset](name)[ro]" separated by commas.

#include "cdev.h"
#include "command.h"
#include "errno.h"
#include "fs.h"
#include "getopt.h"
#include "libbb.h"
#include "malloc.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

namespace {

// Sizes and offsets are 64-bit: a card of 4 GiB or more is described like
// any other.
int mtd_part_do_parse_one(const char *devname, const char *partstr, char **retptr,
			  u64 *offset, u64 devsize, bool prefix, u64 *size_out)
{
	char *end;
	u64 size;
	bool rest = false;

	if (*partstr == '-') {
		rest = true;
		size = 0;
		end = const_cast<char *>(partstr) + 1;
	} else if (parse_suffix_number(partstr, &end, &size)) {
		// A size that does not fit in 64 bits would wrap round to
		// a small one.
		return -ERANGE;
	}

	if (*end == '@' && parse_suffix_number(end + 1, &end, offset))
		return -ERANGE;

	// An offset past the end leaves nothing, which the bounds check
	// below refuses.
	if (rest)
		size = *offset < devsize ? devsize - *offset : 0;

	const char *name_start = nullptr;
	size_t name_len = 0;
	if (*end == '(') {
		name_start = end + 1;
		const char *close = strchr(name_start, ')');
		if (!close) {
			printf("could not find matching ')'\n");
			return -EINVAL;
		}
		name_len = static_cast<size_t>(close - name_start);
		end = const_cast<char *>(close) + 1;
	}
	// A partition is reached by its name: one without is refused.
	if (!name_len) {
		printf("missing partition name\n");
		return -EINVAL;
	}

	char *name = prefix ? asprintf("%s.%.*s", devname, static_cast<int>(name_len), name_start)
			    : asprintf("%.*s", static_cast<int>(name_len), name_start);
	if (!name)
		return -ENOMEM;
	scope_exit free_name([&] { free(name); });

	u64 last;
	if (__builtin_add_overflow(*offset, size, &last) || last > devsize) {
		printf("%s: partition end is beyond device\n", name);
		return -EINVAL;
	}

	unsigned int flags = 0;
	if (end[0] == 'r' && end[1] == 'o') {
		flags |= CDEV_READONLY;
		end += 2;
	}
	*retptr = end;

	int ret = devfs_add_partition(devname, static_cast<loff_t>(*offset),
				      static_cast<loff_t>(size), static_cast<int>(flags), name);
	if (ret) {
		printf("cannot create %s: %s\n", name, strerror(-ret));
		return ret;
	}
	*size_out = size;
	return 0;
}

int do_addpart(int argc, char *argv[])
{
	// -n: the partition names as given, without the device name before them.
	int no_prefix = getopt_only_flag(argc, argv, 'n');
	if (no_prefix < 0)
		return COMMAND_ERROR_USAGE;
	bool prefix = !no_prefix;
	if (argc - optind != 2)
		return COMMAND_ERROR_USAGE;

	struct stat s;
	if (stat(argv[optind], &s)) {
		perror("addpart");
		return COMMAND_ERROR;
	}
	const u64 devsize = s.st_size > 0 ? static_cast<u64>(s.st_size) : 0;

	char *path = strdup(argv[optind]);
	scope_exit free_path([&] { free(path); });
	if (!path) {
		printf("addpart: %s\n", strerror(ENOMEM));
		return COMMAND_ERROR;
	}
	const char *devname = basename(path);

	u64 offset = 0;
	char *endp = argv[optind + 1];
	for (;;) {
		u64 size = 0;
		if (mtd_part_do_parse_one(devname, endp, &endp, &offset, devsize, prefix, &size))
			return COMMAND_ERROR;
		offset += size;
		if (!*endp)
			return COMMAND_SUCCESS;
		if (*endp != ',') {
			printf("parse error\n");
			return COMMAND_ERROR;
		}
		endp++;
	}
}

} // namespace

VEXMOOR_COMMAND(addpart) = {
	.name = "addpart",
	.cmd = do_addpart,
	.usage = "adds a partition table to a device",
	.help = "Usage: addpart <device> <part_desc>\n"
		"Add a partition description to a device.\n"
		"-n\tno prefix. Do not prepend the device name as prefix before the partition name\n"
		"<device>\tdevice being worked on\n"
		"<part_desc>\tsize1[@offset1](name1)[ro],size2[@offset2](name2)[ro],...\n",
};

} // namespace vexmoor
