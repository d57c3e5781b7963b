// memcpy: copy a region of one file to a position of another (both default
// /dev/mem); the destination file is created if it is missing.

#include "command.h"
#include "fcntl.h"
#include "fs.h"
#include "getopt.h"
#include "memcmds.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

static int do_memcpy(int argc, char *argv[])
{
	int mode = 0;
	const char *sourcefile = nullptr;
	const char *destfile = "/dev/mem";
	loff_t count;

	if (mem_parse_options(argc, argv, "bwls:d:", &mode, &sourcefile, &destfile, nullptr) < 0)
		return COMMAND_ERROR;

	if (optind + 2 > argc)
		return COMMAND_ERROR_USAGE;

	loff_t src = static_cast<loff_t>(strtoull_suffix(argv[optind], nullptr, 0));
	loff_t dst = static_cast<loff_t>(strtoull_suffix(argv[optind + 1], nullptr, 0));

	if (optind + 2 == argc) {
		if (mem_source_count(sourcefile, src, &count))
			return COMMAND_ERROR;
	} else {
		count = static_cast<loff_t>(strtoull_suffix(argv[optind + 2], nullptr, 0));
	}
	if (!sourcefile)
		sourcefile = "/dev/mem";

	int srcfd = open_and_lseek(sourcefile, mode | O_RDONLY, src);
	if (srcfd < 0)
		return COMMAND_ERROR;
	scope_exit close_src([&] { close(srcfd); });

	int destfd = open_and_lseek(destfile, mode | O_WRONLY | O_CREAT, dst);
	if (destfd < 0)
		return COMMAND_ERROR;
	scope_exit close_dest([&] { close(destfd); });

	// A copy that stops early has not copied: every way out of the loop
	// but the end of the count is a failure.
	while (count > 0) {
		size_t now = count < static_cast<loff_t>(RW_BUF_SIZE) ? static_cast<size_t>(count)
								       : RW_BUF_SIZE;
		ssize_t r = read(srcfd, mem_rw_buf, now);
		if (r < 0) {
			perror("read");
			return COMMAND_ERROR;
		}
		if (!r) {
			printf("ran out of data\n");
			return COMMAND_ERROR;
		}

		const u8 *p = static_cast<const u8 *>(mem_rw_buf);
		ssize_t left = r;
		while (left) {
			ssize_t w = write(destfd, p, static_cast<size_t>(left));
			if (w <= 0) {
				// Nothing written (a width wider than what is
				// left) would repeat for ever.
				if (!w)
					errno = ENOSPC;
				perror("write");
				return COMMAND_ERROR;
			}
			p += w;
			left -= w;
		}

		if (ctrlc())
			return COMMAND_ERROR;
		count -= r;
	}

	if (count < 0) {
		printf("ran out of data\n");
		return COMMAND_ERROR;
	}
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(memcpy) = {
	.name = "memcpy",
	.cmd = do_memcpy,
	.usage = "memory copy",
	.help = "Usage: memcpy [OPTIONS] <src> <dst> <count>\n"
		"\n"
		"options:\n"
		"  -b, -w, -l   use byte, halfword, or word accesses\n"
		"  -s <file>    source file (default /dev/mem)\n"
		"  -d <file>    destination file (default /dev/mem)\n"
		"\n"
		"Copy memory at <src> of <count> bytes to <dst>\n",
};

} // namespace vexmoor
