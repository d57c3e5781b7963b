// getopt: the record for help and completion. The shell parses a script's
// options itself when it meets the word, before the command table is
// consulted.

#include "command.h"
#include "shell.h"

namespace vexmoor {

VEXMOOR_COMMAND(getopt) = {
	.name = "getopt",
	.cmd = do_dummy_command,
	.usage = "getopt <optstring> <var>",
	.help = "Usage: getopt <optstring> <var>\n"
		"\n"
		"hush option parser. <optstring> is a string with valid options. Add\n"
		"a colon to an options if this option has a required argument or two\n"
		"colons for an optional argument. The current option is saved in <var>,\n"
		"arguments are saved in OPTARG. After this command additional nonopts\n"
		"can be accessed starting from $1\n",
};

} // namespace vexmoor
