// Small utilities shared by the shell and the file commands: path pieces
// and backslash escapes.
#pragma once

namespace vexmoor {

// Just after the last "/" of path (empty when path ends in "/"), or path
// itself without any "/".
char *basename(char *path);
// Cuts path in place before its last "/"; "/" when that is the first
// character, "." (a static text) when path has no "/".
char *dirname(char *path);

// Copies source to dest (destlen bytes, terminator included), expanding
// backslash escapes: \\ \a \b \e \f \n \r \t, \h the board description,
// \w the current directory. Returns 0.
int process_escape_sequence(const char *source, char *dest, int destlen);

} // namespace vexmoor
