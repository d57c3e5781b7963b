// Running the shell in unit tests: a few test commands, keys for the
// console, a clock that moves on by itself, and the same script run in
// dash for comparison.
#pragma once

#include <string>
#include <vector>

namespace shelltest {

// Registers the test commands and the input console once, installs the
// test clock, forgets pending keys and empties the captured output.
//   say WORDS     prints the words joined by blanks and a newline
//   args WORDS    prints each word as [word], then a newline
//   ok, fail      return 0 and 1
//   st N          returns N
//   boom          prints BOOM (a command that must not run)
//   again LINE    runs LINE with run_command and returns its result
// The records sh, source (with "."), exit and getopt are registered too.
void setup();

struct result {
	std::string out;
	int status;
};

// run_command(line).
result run(const std::string &line);
// The text as a script with positional parameters args ($0 first).
result run_script(const std::string &text, const std::vector<std::string> &args);

// Keys for getc(), due at once.
void type(const std::string &keys);
size_t keys_left();
// Every nth poll of the console finds a Ctrl-C pending (0: never), so
// that any loop ends after a bounded number of passes. Keep n well above
// 100: getc() gathers keys that come less than 100 us (polls) apart.
void ctrlc_every(int n);

// The dash oracle: runs text as a script file with the same test commands
// defined as functions; $0 is the script's path and args are $1 ....
bool have_dash();
result run_dash(const std::string &text, const std::vector<std::string> &args);

} // namespace shelltest
