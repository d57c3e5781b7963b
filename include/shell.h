// The shell's entry points: a command line run on behalf of code, the
// interactive shell, and scripts.
#pragma once

namespace vexmoor {

// Parses and runs cmd without positional parameters. Returns 0 or 1, or
// -2 - n when the line ran "exit n" (flag is not used).
[[nodiscard]] int run_command(const char *cmd, int flag);

// The interactive shell on the console; returns the status of "exit n"
// (n), or 1 after a syntax error.
int run_shell();

// Reads the file path and runs it with the positional parameters
// argv[0] ... argv[argc - 1] ($0 is argv[0]). Returns the script's status:
// 0 or 1, or n after "exit n"; 1 when the file cannot be read.
[[nodiscard]] int source_script(const char *path, int argc, char **argv);

// The same for a script already in memory.
[[nodiscard]] int source_script_text(const char *text, int argc, char **argv);

// The handler of the "exit" and "getopt" records: the shell does their
// work itself before the command table is consulted.
int do_dummy_command(int argc, char *argv[]);

// Copies source to dest (destlen bytes, terminator included), expanding
// backslash escapes: \\ \a \b \e \f \n \r \t, \h the board description,
// \w the current directory. Returns 0. (The prompt's and echo -e's.)
int process_escape_sequence(const char *source, char *dest, int destlen);

// The first executable regular file called filename in the directories
// of the shell variable PATH (separated by ":"), as a new string; null
// when none.
[[nodiscard]] char *find_execable(const char *filename);

} // namespace vexmoor
