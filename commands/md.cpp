// md: show a region of a file (default /dev/mem) as a hexdump, in words,
// halfwords or bytes.

#include "command.h"
#include "fcntl.h"
#include "fs.h"
#include "getopt.h"
#include "memcmds.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// What md shows of a region given without its end or size.
constexpr u64 MD_DEFAULT_SIZE = 0x100;

static int do_md(int argc, char *argv[])
{
	loff_t start = 0;
	u64 size = MD_DEFAULT_SIZE;
	int mode = O_WIDTH_32;
	int swab = 0;
	const char *filename = "/dev/mem";

	if (argc < 2)
		return COMMAND_ERROR_USAGE;

	if (mem_parse_options(argc, argv, "bwls:x", &mode, &filename, nullptr, &swab) < 0)
		return COMMAND_ERROR;

	if (optind < argc) {
		loff_t area_size;
		if (parse_area_spec(argv[optind], &start, &area_size)) {
			printf("could not parse: %s\n", argv[optind]);
			return COMMAND_ERROR;
		}
		size = area_size == ~static_cast<loff_t>(0) ? MD_DEFAULT_SIZE
							    : static_cast<u64>(area_size);
	}

	int fd = open_and_lseek(filename, mode | O_RDONLY, start);
	if (fd < 0)
		return COMMAND_ERROR;

	int ret = COMMAND_SUCCESS;
	while (size) {
		size_t now = size < RW_BUF_SIZE ? static_cast<size_t>(size) : RW_BUF_SIZE;
		ssize_t r = read(fd, mem_rw_buf, now);
		if (r < 0) {
			// A region that cannot be read is a failure, not an
			// empty one.
			perror("read");
			ret = COMMAND_ERROR;
			break;
		}
		if (!r)
			break;

		if (memory_display(mem_rw_buf, start, static_cast<size_t>(r), mode >> 3, swab)) {
			ret = COMMAND_ERROR;
			break;
		}
		start += r;
		size -= static_cast<u64>(r);
	}

	(void)close(fd); // read only: nothing to write back
	return ret;
}

VEXMOOR_COMMAND(md) = {
	.name = "md",
	.cmd = do_md,
	.usage = "memory display",
	.help = "Usage md [OPTIONS] <region>\n"
		"display (hexdump) a memory region.\n"
		"options:\n"
		"  -s <file>   display file (default /dev/mem)\n"
		"  -b          output in bytes\n"
		"  -w          output in halfwords (16bit)\n"
		"  -l          output in words (32bit)\n"
		"  -x          swap bytes at output\n"
		"\n"
		"Memory regions:\n"
		"Memory regions can be specified in two different forms: start+size\n"
		"or start-end, If <start> is omitted it defaults to 0. If end is omitted it\n"
		"defaults to the end of the device, except for interactive commands like md\n"
		"and mw for which it defaults to 0x100.\n"
		"Sizes can be specified as decimal, or if prefixed with 0x as hexadecimal.\n"
		"an optional suffix of k, M or G is for kibibytes, Megabytes or Gigabytes,\n"
		"respectively\n",
};

} // namespace vexmoor
