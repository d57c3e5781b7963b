// The kernel command line: the linux.bootargs.* globals joined by blanks
// (else the shell variable bootargs), with the linux.mtdparts.* globals as
// an mtdparts= argument.

#include "boot.h"
#include "environment.h"
#include "globalvar.h"
#include "malloc.h"
#include "stdio.h"

namespace vexmoor {

constinit static char *linux_bootargs = nullptr;

const char *linux_bootargs_get()
{
	free(linux_bootargs);
	linux_bootargs = nullptr;

	char *bootargs = globalvar_get_match("linux.bootargs.", " ");
	if (!*bootargs) {
		free(bootargs);
		return getenv("bootargs");
	}

	char *parts = globalvar_get_match("linux.mtdparts.", ";");
	if (*parts) {
		linux_bootargs = asprintf("%s mtdparts=%s", bootargs, parts);
		if (!linux_bootargs)
			panic("ERROR: out of memory\n");
		free(bootargs);
	} else {
		linux_bootargs = bootargs;
	}
	free(parts);
	return linux_bootargs;
}

} // namespace vexmoor
