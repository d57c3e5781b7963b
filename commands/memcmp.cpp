// memcmp: compare two regions of files (default /dev/mem) byte by byte and
// report the first difference.

#include "command.h"
#include "fcntl.h"
#include "fs.h"
#include "getopt.h"
#include "malloc.h"
#include "memcmds.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Parses the arguments into a mem_two_areas, which brings the source already opened and closes it
// on destruction, then opens the second region and reads both in step, piece by piece, until the
// count runs out. A differing byte, a short read, a read error or Ctrl-C ends the command with
// COMMAND_ERROR.
static int do_memcmp(int argc, char *argv[])
{
	int mode = O_WIDTH_8;
	mem_two_areas a;
	int ret = mem_parse_two_areas(argc, argv, &mode, &a);
	if (ret != COMMAND_SUCCESS)
		return ret;

	int destfd = open_and_lseek(a.destfile, mode | O_RDONLY, a.dst);
	if (destfd < 0)
		return COMMAND_ERROR;
	scope_exit close_dest([&] { (void)close(destfd); }); // read only: nothing to write back

	// The source side uses the buffer shared by the memory commands; both pieces must be in memory
	// at once, so the other side needs its own.
	u8 *source = static_cast<u8 *>(mem_rw_buf);
	u8 *dest = static_cast<u8 *>(xmalloc(RW_BUF_SIZE));
	scope_exit free_dest([&] { free(dest); });

	loff_t offset = 0;
	while (a.count > 0) {
		size_t now = a.piece();
		ssize_t r1 = mem_read(a.srcfd, source, now);
		if (r1 < 0)
			return COMMAND_ERROR;
		ssize_t r2 = mem_read(destfd, dest, now);
		if (r2 < 0)
			return COMMAND_ERROR;
		if (static_cast<size_t>(r1) < now || static_cast<size_t>(r2) < now) {
			printf("regions differ in size\n");
			return COMMAND_ERROR;
		}
		for (size_t i = 0; i < now; i++) {
			if (source[i] != dest[i]) {
				// The offset counts from the start of the regions, not of the files: with
				// addresses 0x100 and 0x200, a difference between 0x103 and 0x203 prints 3.
				printf("files differ at offset %d\n", static_cast<int>(offset + static_cast<loff_t>(i)));
				return COMMAND_ERROR;
			}
		}
		offset += static_cast<loff_t>(now);
		a.count -= static_cast<loff_t>(now);
		if (ctrlc())
			return COMMAND_ERROR;
	}

	printf("OK\n");
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(memcmp) = {
	.name = "memcmp",
	.cmd = do_memcmp,
	.usage = "memory compare",
	.help = "Usage: memcmp [OPTIONS] <addr1> <addr2> <count>\n"
		"\n"
		"options:\n"
		"  -b, -w, -l\tuse byte, halfword, or word accesses\n"
		"  -s <file>    source file (default /dev/mem)\n"
		"  -d <file>    destination file (default /dev/mem)\n"
		"\n"
		"Compare memory regions specified with addr1 and addr2\n"
		"of size <count> bytes. If source is a file count can\n"
		"be left unspecified in which case the whole file is\n"
		"compared\n",
};

} // namespace vexmoor
