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

static int do_memcmp(int argc, char *argv[])
{
	int mode = O_WIDTH_8;
	const char *sourcefile = nullptr;
	const char *destfile = "/dev/mem";
	loff_t count;

	if (mem_parse_options(argc, argv, "bwls:d:", &mode, &sourcefile, &destfile, nullptr) < 0)
		return COMMAND_ERROR;

	if (optind + 2 > argc)
		return COMMAND_ERROR_USAGE;

	loff_t addr1 = static_cast<loff_t>(strtoull_suffix(argv[optind], nullptr, 0));
	loff_t addr2 = static_cast<loff_t>(strtoull_suffix(argv[optind + 1], nullptr, 0));

	if (optind + 2 == argc) {
		if (mem_source_count(sourcefile, addr1, &count))
			return COMMAND_ERROR;
	} else {
		count = static_cast<loff_t>(strtoull_suffix(argv[optind + 2], nullptr, 0));
	}
	if (!sourcefile)
		sourcefile = "/dev/mem";

	int srcfd = open_and_lseek(sourcefile, mode | O_RDONLY, addr1);
	if (srcfd < 0)
		return COMMAND_ERROR;
	scope_exit close_src([&] { close(srcfd); });

	int destfd = open_and_lseek(destfile, mode | O_RDONLY, addr2);
	if (destfd < 0)
		return COMMAND_ERROR;
	scope_exit close_dest([&] { close(destfd); });

	u8 *source = static_cast<u8 *>(mem_rw_buf);
	u8 *dest = static_cast<u8 *>(xmalloc(RW_BUF_SIZE));
	scope_exit free_dest([&] { free(dest); });

	loff_t offset = 0;
	while (count > 0) {
		size_t now = count < static_cast<loff_t>(RW_BUF_SIZE) ? static_cast<size_t>(count)
								       : RW_BUF_SIZE;
		ssize_t r1 = read(srcfd, source, now);
		if (r1 < 0) {
			perror("read");
			return COMMAND_ERROR;
		}
		ssize_t r2 = read(destfd, dest, now);
		if (r2 < 0) {
			perror("read");
			return COMMAND_ERROR;
		}
		if (static_cast<size_t>(r1) < now || static_cast<size_t>(r2) < now) {
			printf("regions differ in size\n");
			return COMMAND_ERROR;
		}
		for (size_t i = 0; i < now; i++) {
			if (source[i] != dest[i]) {
				printf("files differ at offset %d\n", static_cast<int>(offset + static_cast<loff_t>(i)));
				return COMMAND_ERROR;
			}
		}
		offset += static_cast<loff_t>(now);
		count -= static_cast<loff_t>(now);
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
