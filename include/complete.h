// Tab completion as the line editor and the command records see it.
#pragma once

namespace vexmoor {

struct string_list;

// instr is the line up to the cursor; *outstr receives the text to insert.
// Returns 1 when a list of candidates was printed (the caller redraws the
// prompt and the line), else 0.
int complete(char *instr, char **outstr);
// Called at the start of every line: forgets an earlier Tab.
void complete_reset();

// Completers of command records.
int command_complete(string_list *sl, char *instr);
int device_complete(string_list *sl, char *instr);
int empty_complete(string_list *sl, char *instr);
int command_var_complete(string_list *sl, char *instr);

} // namespace vexmoor
