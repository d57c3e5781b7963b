// mw: write values, one item of the access width each, to consecutive
// positions of a file (default /dev/mem).

#include "command.h"
#include "fcntl.h"
#include "fs.h"
#include "getopt.h"
#include "memcmds.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

static int do_mw(int argc, char *argv[])
{
	int mode = O_WIDTH_32;
	int swab = 0;
	const char *filename = "/dev/mem";

	if (mem_parse_options(argc, argv, "bwld:x", &mode, nullptr, &filename, &swab) < 0)
		return COMMAND_ERROR;

	if (optind + 1 >= argc)
		return COMMAND_ERROR_USAGE;

	loff_t adr;
	if (mem_parse_number(argv[optind++], &adr))
		return COMMAND_ERROR;

	// Values are 32-bit: a wider one would be written cut down to its
	// low bits. All are looked at before the first is written.
	for (int i = optind; i < argc; i++) {
		u64 v;
		if (parse_number(argv[i], nullptr, 0, &v, 0xffffffffu))
			return COMMAND_ERROR;
	}

	int fd = open_and_lseek(filename, mode | O_WRONLY, adr);
	if (fd < 0)
		return COMMAND_ERROR;

	for (; optind < argc; optind++) {
		u32 value = static_cast<u32>(simple_strtoul(argv[optind], nullptr, 0));
		u8 b;
		u16 w;
		const void *item;
		size_t len;

		switch (mode) {
		case O_WIDTH_8:
			b = static_cast<u8>(value);
			item = &b;
			len = 1;
			break;
		case O_WIDTH_16:
			w = static_cast<u16>(value);
			if (swab)
				w = __builtin_bswap16(w);
			item = &w;
			len = 2;
			break;
		default:
			if (swab)
				value = __builtin_bswap32(value);
			item = &value;
			len = 4;
			break;
		}

		if (write(fd, item, len) < 0) {
			perror("write");
			(void)close(fd); // the write has failed and says so
			return COMMAND_ERROR;
		}
	}

	// A device may hold what was written until the close.
	if (close(fd) < 0) {
		perror("close");
		return COMMAND_ERROR;
	}
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(mw) = {
	.name = "mw",
	.cmd = do_mw,
	.usage = "memory write (fill)",
	.help = "Usage: mw [OPTIONS] <region> <value(s)>\n"
		"Write value(s) to the specifies region.\n"
		"options:\n"
		"  -b, -w, -l\tuse byte, halfword, or word accesses\n"
		"  -d <file>\twrite file (default /dev/mem)\n",
};

} // namespace vexmoor
