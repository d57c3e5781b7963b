// What the memory commands (md, mw, memcmp, memcpy, memset) share: their
// options and the opening of a file at a position.

#include "command.h"
#include "fcntl.h"
#include "fs.h"
#include "getopt.h"
#include "memcmds.h"
#include "stdio.h"
#include "string.h"

#include <limits>

namespace vexmoor {

int mem_parse_options(int argc, char *argv[], const char *optstr, int *mode,
		      const char **sourcefile, const char **destfile, int *swab)
{
	int opt;

	while ((opt = getopt(argc, argv, optstr)) > 0) {
		switch (opt) {
		case 'b':
			*mode = O_WIDTH_8;
			break;
		case 'w':
			*mode = O_WIDTH_16;
			break;
		case 'l':
			*mode = O_WIDTH_32;
			break;
		case 's':
			*sourcefile = optarg;
			break;
		case 'd':
			*destfile = optarg;
			break;
		case 'x':
			*swab = 1;
			break;
		default:
			return -1;
		}
	}
	return 0;
}

ssize_t mem_read(int fd, void *buf, size_t count)
{
	ssize_t r = read(fd, buf, count);
	if (r < 0)
		perror("read");
	return r;
}

int open_and_lseek(const char *filename, int mode, loff_t pos)
{
	int fd = open(filename, mode);
	if (fd < 0) {
		perror("open");
		return fd;
	}
	if (pos && lseek(fd, pos, SEEK_SET) == -1) {
		int err = errno;
		perror("lseek");
		(void)close(fd); // nothing was written
		return -err;
	}

	// A word or halfword access at an address not a multiple of its size
	// is an alignment fault on the board: refused before it is made.
	const int width = (mode & O_WIDTH_MASK) >> 3;
	if (width > 1 && pos % width) {
		printf("address 0x%08llx is not aligned to the access width (%d bytes)\n",
		       static_cast<unsigned long long>(pos), width);
		(void)close(fd); // nothing was written
		return -EINVAL;
	}
	return fd;
}

int mem_parse_number(const char *text, loff_t *val)
{
	u64 v;
	int ret = parse_suffix_number(text, nullptr, &v, std::numeric_limits<loff_t>::max());
	if (ret)
		return ret;
	*val = static_cast<loff_t>(v);
	return 0;
}

int mem_parse_two_areas(int argc, char *argv[], int *mode, mem_two_areas *a)
{
	a->sourcefile = nullptr;
	a->destfile = "/dev/mem";

	if (mem_parse_options(argc, argv, "bwls:d:", mode, &a->sourcefile, &a->destfile, nullptr) < 0)
		return COMMAND_ERROR;

	if (optind + 2 > argc)
		return COMMAND_ERROR_USAGE;

	if (mem_parse_number(argv[optind], &a->src) || mem_parse_number(argv[optind + 1], &a->dst))
		return COMMAND_ERROR;

	if (optind + 2 == argc) {
		if (!a->sourcefile) {
			printf("source and count not given\n");
			return COMMAND_ERROR;
		}
		struct stat s;
		if (stat(a->sourcefile, &s)) {
			perror("stat");
			return COMMAND_ERROR;
		}
		a->count = s.st_size - a->src;
	} else if (mem_parse_number(argv[optind + 2], &a->count)) {
		return COMMAND_ERROR;
	}
	if (!a->sourcefile)
		a->sourcefile = "/dev/mem";
	a->srcfd = open_and_lseek(a->sourcefile, *mode | O_RDONLY, a->src);
	return a->srcfd < 0 ? COMMAND_ERROR : COMMAND_SUCCESS;
}

mem_two_areas::~mem_two_areas()
{
	if (srcfd >= 0)
		(void)close(srcfd); // read only: nothing to write back
}

} // namespace vexmoor
