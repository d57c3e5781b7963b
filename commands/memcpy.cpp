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
	mem_two_areas a;
	int ret = mem_parse_two_areas(argc, argv, &mode, &a);
	if (ret != COMMAND_SUCCESS)
		return ret;

	int destfd = open_and_lseek(a.destfile, mode | O_WRONLY | O_CREAT, a.dst);
	if (destfd < 0)
		return COMMAND_ERROR;
	// The copy has failed on the ways out that take this one.
	scope_exit close_dest([&] { (void)close(destfd); });

	// A copy that stops early has not copied: every way out of the loop
	// but the end of the a.count is a failure.
	while (a.count > 0) {
		ssize_t r = mem_read(a.srcfd, mem_rw_buf, a.piece());
		if (r < 0)
			return COMMAND_ERROR;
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
		a.count -= r;
	}

	if (a.count < 0) {
		printf("ran out of data\n");
		return COMMAND_ERROR;
	}
	// A device may hold what was written until the close.
	close_dest.release();
	if (close(destfd) < 0) {
		perror("close");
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
