// The option parser of the commands. Non-options are moved to the end of
// argv in their order, so that the caller finds them from optind on; there is
// no "--" terminator. The state is global and saved around every command.

#include "getopt.h"

#include "stdio.h"
#include "string.h"

namespace vexmoor {

constinit int optind = 1;
constinit int optindex = 1;
constinit int nonopts = 0;
constinit int opterr = 1;
constinit int optopt = 0;
constinit char *optarg = nullptr;

void getopt_context_store(getopt_context *gc)
{
	gc->opterr = opterr;
	gc->optind = optind;
	gc->optopt = optopt;
	gc->nonopts = nonopts;
	gc->optindex = optindex;
	gc->optarg = optarg;

	optindex = 1;
	opterr = 1;
	optind = 1;
	nonopts = 0;
}

void getopt_context_restore(getopt_context *gc)
{
	opterr = gc->opterr;
	optind = gc->optind;
	optopt = gc->optopt;
	nonopts = gc->nonopts;
	optindex = gc->optindex;
	optarg = gc->optarg;
}

int getopt(int argc, char *argv[], const char *optstring)
{
	char c;

	for (;;) {
		if (optind + nonopts >= argc)
			return -1;

		char *arg = argv[optind];
		if (arg[0] != '-') {
			// A non-option goes to the end, behind those moved before it.
			for (int i = optind; i < argc - 1; i++)
				argv[i] = argv[i + 1];
			argv[argc - 1] = arg;
			nonopts++;
			continue;
		}

		c = arg[optindex];
		if (c == '\0') {
			// The group is used up, or the argument is a lone "-".
			optind++;
			optindex = 1;
			continue;
		}
		break;
	}

	const char *spec = _strchr(optstring, c);
	if (!spec) {
		if (opterr)
			printf("%s: invalid option -- %c\n", argv[0], c);
		optopt = c;
		optindex++;
		return '?';
	}

	if (spec[1] != ':') {
		optarg = nullptr;
		optindex++;
		return c;
	}

	char *rest = argv[optind] + optindex + 1;

	if (spec[2] != ':') {
		// The argument is required.
		if (*rest) {
			optarg = rest;
			optind++;
			optindex = 1;
			return c;
		}
		optindex = 1;
		optind++;
		if (optind + nonopts < argc && argv[optind][0] != '-') {
			optarg = argv[optind];
			optind++;
			return c;
		}
		if (opterr)
			printf("option requires an argument -- %c\n", c);
		optopt = c;
		return ':';
	}

	// The argument is optional.
	if (*rest) {
		optarg = rest;
		optind++;
		optindex = 1;
	} else if (optind + 1 + nonopts == argc) {
		optarg = nullptr;
		optind++;
	} else if (argv[optind + 1][0] == '-') {
		optarg = nullptr;
		optind++;
		optindex = 1;
	} else {
		optarg = argv[optind + 1];
		optind += 2;
		optindex = 1;
	}
	return c;
}

// Whether flag is among the options (1 or 0); with others_fail, -1 at the
// first other letter.
static int find_flag(int argc, char *argv[], char flag, bool others_fail)
{
	const char optstring[] = {flag, '\0'};
	int seen = 0;
	int opt;

	while ((opt = getopt(argc, argv, optstring)) > 0) {
		if (opt == flag)
			seen = 1;
		else if (others_fail)
			return -1;
	}
	return seen;
}

bool getopt_flag(int argc, char *argv[], char flag)
{
	return find_flag(argc, argv, flag, false);
}

int getopt_only_flag(int argc, char *argv[], char flag)
{
	return find_flag(argc, argv, flag, true);
}

} // namespace vexmoor
