// Tab completion: the interface the line editor calls and the trivial
// completers of the command records. Finding candidates (commands,
// variables, parameters, files) is not here yet: Tab inserts nothing.

#include "complete.h"

namespace vexmoor {

constinit static char empty_out[1];

int complete(char *instr, char **outstr)
{
	*outstr = empty_out;
	return 0;
}

// Nothing is remembered between Tabs while no candidates are offered.
void complete_reset()
{
}

int empty_complete(string_list *sl, char *instr)
{
	return 0;
}

int command_var_complete(string_list *sl, char *instr)
{
	return 1;
}

} // namespace vexmoor
