// The kernel command line: the linux.bootargs.* globals joined by blanks
// (else the shell variable bootargs), with the linux.mtdparts.* globals as
// an mtdparts= argument.

#include "boot.h"
#include "environment.h"
#include "errno.h"
#include "globalvar.h"
#include "malloc.h"
#include "stdio.h"

namespace vexmoor {

constinit static char *linux_bootargs = nullptr;

const char *linux_bootargs_get()
{
	free(linux_bootargs);
	linux_bootargs = nullptr;

	// The globals are the scripts' texts, as long as they make them.
	char *bootargs = globalvar_get_match("linux.bootargs.", " ");
	if (!bootargs)
		return ERR_PTR<const char>(-ENOMEM);
	if (!*bootargs) {
		free(bootargs);
		return getenv("bootargs");
	}

	char *parts = globalvar_get_match("linux.mtdparts.", ";");
	if (!parts) {
		free(bootargs);
		return ERR_PTR<const char>(-ENOMEM);
	}
	if (*parts) {
		linux_bootargs = asprintf("%s mtdparts=%s", bootargs, parts);
		free(bootargs);
	} else {
		linux_bootargs = bootargs;
	}
	free(parts);
	if (!linux_bootargs)
		return ERR_PTR<const char>(-ENOMEM);
	return linux_bootargs;
}

} // namespace vexmoor
