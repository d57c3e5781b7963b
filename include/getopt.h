// The option parser of the commands. Its state is global and saved around
// every command, so that a command may run scripts while parsing.
#pragma once

namespace vexmoor {

extern int optind;
extern int optindex;
extern int nonopts;
extern int opterr;
extern int optopt;
extern char *optarg;

struct getopt_context {
	int opterr;
	int optind;
	int optopt;
	int nonopts;
	int optindex;
	char *optarg;
};

int getopt(int argc, char *argv[], const char *optstring);
// The options of a command that takes one flag (a letter without argument):
// whether flag is among them. Other letters are reported by getopt and
// passed over; optind is left at the first argument that is not an option.
bool getopt_flag(int argc, char *argv[], char flag);
// The same for a command that takes no other option: 1 when flag is among
// them, 0 when not, -1 at the first other letter (which getopt has
// reported).
int getopt_only_flag(int argc, char *argv[], char flag);
void getopt_context_store(getopt_context *gc);
void getopt_context_restore(getopt_context *gc);

} // namespace vexmoor
