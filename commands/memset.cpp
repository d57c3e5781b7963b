// memset: fill n bytes of a file (default /dev/mem) from a position on with
// one byte value.

#include "command.h"
#include "fcntl.h"
#include "fs.h"
#include "getopt.h"
#include "memcmds.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

static int do_memset(int argc, char *argv[])
{
	int mode = O_WIDTH_8;
	const char *filename = "/dev/mem";

	if (mem_parse_options(argc, argv, "bwld:", &mode, nullptr, &filename, nullptr) < 0)
		return COMMAND_ERROR;

	if (optind + 3 > argc)
		return COMMAND_ERROR_USAGE;

	// The value is one byte: a wider one would be cut down to its low 8
	// bits.
	loff_t s;
	u64 c;
	u64 n;
	if (mem_parse_number(argv[optind], &s) || parse_number(argv[optind + 1], nullptr, 0, &c, 0xff) ||
	    parse_suffix_number(argv[optind + 2], nullptr, &n))
		return COMMAND_ERROR;

	int fd = open_and_lseek(filename, mode | O_WRONLY, s);
	if (fd < 0)
		return COMMAND_ERROR;

	memset(mem_rw_buf, static_cast<int>(c), RW_BUF_SIZE);

	int ret = COMMAND_SUCCESS;
	while (n) {
		size_t now = n < RW_BUF_SIZE ? static_cast<size_t>(n) : RW_BUF_SIZE;
		ssize_t w = write(fd, mem_rw_buf, now);
		if (w <= 0) {
			// Nothing written (a width wider than what is left)
			// would repeat for ever.
			if (!w)
				errno = ENOSPC;
			perror("write");
			ret = COMMAND_ERROR;
			break;
		}
		n -= static_cast<u64>(w);
		if (ctrlc()) {
			ret = COMMAND_ERROR;
			break;
		}
	}

	// A device may hold what was written until the close.
	if (close(fd) < 0 && ret == COMMAND_SUCCESS) {
		perror("close");
		ret = COMMAND_ERROR;
	}
	return ret;
}

VEXMOOR_COMMAND(memset) = {
	.name = "memset",
	.cmd = do_memset,
	.usage = "memory fill",
	.help = "Usage: memset [OPTIONS] <addr> <c> <n>\n"
		"\n"
		"options:\n"
		"  -b, -w, -l   use byte, halfword, or word accesses\n"
		"  -d <file>    destination file (default /dev/mem)\n"
		"\n"
		"Fill the first <n> bytes at offset <addr> with byte <c>\n",
};

} // namespace vexmoor
