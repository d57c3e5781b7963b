// go: starts the code at an address, or mapped from a file, as a function
// of the remaining arguments, after shutting the loader down.

#include "asm/armlinux.h"
#include "command.h"
#include "common.h"
#include "ctype.h"
#include "fcntl.h"
#include "fs.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// The access a mapping is asked for.
constexpr int MEMMAP_READ = 1;

static int do_go(int argc, char *argv[])
{
	if (argc < 2)
		return COMMAND_ERROR_USAGE;

	void *addr;
	if (isdigit(argv[1][0])) {
		// Hexadecimal, "0x" or not.
		unsigned long a;
		if (parse_address(argv[1], 16, &a))
			return COMMAND_ERROR;
		addr = reinterpret_cast<void *>(a);
	} else {
		int fd = open(argv[1], O_RDONLY);
		if (fd < 0) {
			perror("open");
			return COMMAND_ERROR;
		}
		addr = memmap(fd, MEMMAP_READ);
		if (addr == reinterpret_cast<void *>(-1)) {
			perror("memmap");
			(void)close(fd); // read only: nothing to write back
			return COMMAND_ERROR;
		}
	}

	printf("## Starting application at 0x%p ...\n", addr);
	console_flush();
	shutdown_vexmoor();
	// The devices are shut down: whatever the application returns, there
	// is nothing to go back to.
	(void)arch_start_application(reinterpret_cast<unsigned long>(addr), argc - 2, argv + 2);
	hang();
}

VEXMOOR_COMMAND(go) = {
	.name = "go",
	.cmd = do_go,
	.usage = "start application at address or file",
	.help = "Usage: go addr [arg ...]\n"
		"Start application at address 'addr' passing 'arg' as arguments.\n"
		"If addr does not start with a digit it is interpreted as a filename\n"
		"in which case the file is memmapped and executed\n",
};

} // namespace vexmoor
