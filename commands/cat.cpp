// cat: print files on the console, their unprintable bytes as ".".

#include "command.h"
#include "ctype.h"
#include "fs.h"
#include "malloc.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

constexpr size_t CAT_CHUNK = 1024;

static int do_cat(int argc, char *argv[])
{
	if (argc < 2)
		return COMMAND_ERROR_USAGE;

	char *buf = static_cast<char *>(xmalloc(CAT_CHUNK));
	scope_exit free_buf([&] { free(buf); });

	for (int i = 1; i < argc; i++) {
		int fd = open(argv[i], O_RDONLY);
		if (fd < 0) {
			printf("could not open %s: %s\n", argv[i], errno_str());
			return COMMAND_ERROR;
		}
		scope_exit close_fd([&] { (void)close(fd); }); // read only: nothing to write back

		for (;;) {
			ssize_t n = read(fd, buf, CAT_CHUNK);
			if (n == 0)
				break;
			// A file that cannot be read to its end is not printed.
			if (n < 0) {
				perror("read");
				return COMMAND_ERROR;
			}
			for (ssize_t j = 0; j < n; j++) {
				unsigned char c = buf[j];
				putchar(isprint(c) || c == '\t' || c == '\n' ? static_cast<char>(c) : '.');
			}
			if (ctrlc())
				return COMMAND_ERROR;
		}
	}
	return COMMAND_SUCCESS;
}

VEXMOOR_COMMAND(cat) = {
	.name = "cat",
	.cmd = do_cat,
	.usage = "concatenate file(s)",
	.help = "Usage: cat [FILES]\n"
		"Concatenate files on stdout.\n"
		"Currently only printable characters and \\n and \\t are printed,\n"
		"but this should be optional.\n",
};

} // namespace vexmoor
