// From the start code to the main loop: the start-up table run level by
// level, the main function called for ever, and the way out before control
// passes to another program.

#include "common.h"
#include "console.h"
#include "driver.h"
#include "envfs.h"
#include "fs.h"
#include "init.h"
#include "memory.h"
#include "stdio.h"
#include "shell.h"
#include "string.h"

namespace vexmoor {

using main_fn = int (*)();
constinit main_fn vexmoor_main = nullptr;
constinit unsigned long arm_stack_top = 0;

constexpr unsigned long STACK_SIZE = 0x8000;

void start_vexmoor()
{
	vexmoor_main = run_shell;

	for (const initcall_t *initcall = __vexmoor_initcalls_start; initcall < __vexmoor_initcalls_end;
	     initcall++) {
		int result = (*initcall)();
		if (result)
			printf("initcall %pS failed: %s\n", reinterpret_cast<void *>(*initcall),
			       strerror(-result));
	}

	if (envfs_load(default_environment_path, "/env", 0)) {
		printf("no valid environment found on %s. Using default environment\n",
		       default_environment_path);
		(void)envfs_load("/dev/defaultenv", "/env", 0);
	}

	printf("running /env/bin/init...\n");
	struct stat s;
	if (!stat("/env/bin/init", &s))
		(void)run_command("source /env/bin/init", 0);
	else
		printf("/env/bin/init not found\n");

	if (!vexmoor_main) {
		printf("No main function! aborting.\n");
		hang();
	}

	for (;;)
		(void)vexmoor_main();
}

void hang()
{
	puts("### ERROR ### Please RESET the board ###\n");
	for (;;)
		;
}

void shutdown_vexmoor()
{
	devices_shutdown();
	arch_shutdown();
}

static int arm_request_stack()
{
	if (!request_sdram_region("stack", arm_stack_top - STACK_SIZE, STACK_SIZE))
		printf("Error: Cannot request SDRAM region for stack\n");
	return 0;
}
coredevice_initcall(arm_request_stack);

} // namespace vexmoor
