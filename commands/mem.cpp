// What the memory commands (md, mw, memcmp, memcpy, memset) share: their
// options and the opening of a file at a position.

#include "fcntl.h"
#include "fs.h"
#include "getopt.h"
#include "memcmds.h"
#include "stdio.h"
#include "string.h"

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

int open_and_lseek(const char *filename, int mode, loff_t pos)
{
	int fd = open(filename, mode);
	if (fd < 0) {
		perror("open");
		return fd;
	}
	if (!pos)
		return fd;

	if (lseek(fd, pos, SEEK_SET) == -1) {
		int err = errno;
		perror("lseek");
		close(fd);
		return -err;
	}
	return fd;
}

int mem_source_count(const char *sourcefile, loff_t addr, loff_t *count)
{
	if (!sourcefile) {
		printf("source and count not given\n");
		return -1;
	}
	struct stat s;
	if (stat(sourcefile, &s)) {
		perror("stat");
		return -1;
	}
	*count = s.st_size - addr;
	return 0;
}

} // namespace vexmoor
