// bootm: boots an OS image (from the argument or global.bootm.image) with
// the device tree of -o or global.bootm.oftree.

#include "bootm.h"
#include "command.h"
#include "environment.h"
#include "errno.h"
#include "getopt.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Gathers the image name, device tree name, addresses and flags into an image_data, which
// bootm_boot then receives. The two environment variables are read before the options, so -o and
// the positional argument override them. Both names go through bootm_image_name_and_no, and
// do_bootm frees the results once bootm_boot returns or when either one fails.
static int do_bootm(int argc, char *argv[])
{
	image_data data = {};
	data.os_address = UIMAGE_SOME_ADDRESS;
	data.initrd_address = UIMAGE_INVALID_ADDRESS;

	const char *oftree = getenv("global.bootm.oftree");
	const char *os_file = getenv("global.bootm.image");
	int opt;

	while ((opt = getopt(argc, argv, "ca:e:vo:f")) > 0) {
		switch (opt) {
		case 'c':
			data.verify = 1;
			break;
		case 'a':
			if (parse_address(optarg, 0, &data.os_address))
				return COMMAND_ERROR;
			break;
		case 'e':
			if (parse_address(optarg, 0, &data.os_entry))
				return COMMAND_ERROR;
			break;
		case 'o':
			oftree = optarg;
			break;
		case 'v':
			data.verbose++;
			break;
		case 'f':
			data.force = 1;
			break;
		default:
			return COMMAND_ERROR_USAGE;
		}
	}
	if (optind != argc)
		os_file = argv[optind];

	if (!os_file || !*os_file) {
		printf("no boot image given\n");
		return COMMAND_ERROR;
	}
	// An empty name, whether from the variable or from -o, means no device tree, so -o with an
	// empty word drops the configured one.
	if (oftree && !*oftree)
		oftree = nullptr;

	data.os_file = bootm_image_name_and_no(os_file, &data.os_num);
	data.oftree_file = bootm_image_name_and_no(oftree, &data.oftree_num);
	// A null oftree_file is an error only when a tree was asked for.
	if (!data.os_file || (oftree && !data.oftree_file)) {
		printf("bootm: %s\n", strerror(ENOMEM));
		free(data.os_file);
		free(data.oftree_file);
		return COMMAND_ERROR;
	}

	// Any return from bootm_boot is reported as a failure.
	int ret = bootm_boot(&data);
	printf("handler failed with %s\n", strerror(-ret));

	free(data.os_file);
	free(data.oftree_file);
	return COMMAND_ERROR;
}

VEXMOOR_COMMAND(bootm) = {
	.name = "bootm",
	.cmd = do_bootm,
	.usage = "boot an application image",
	.help = "Usage: bootm [OPTIONS] image\n"
		"Boot an application image.\n"
		"-c\tcrc check uImage data\n"
		"-a <load addr>\tspecify os load address\n"
		"-e <ofs>\tentry point to the image relative to start (0)\n"
		"-o <oftree>\tspecify oftree\n",
};

} // namespace vexmoor
