// The line editor: keys read from the console (ESC sequences of a VT100
// terminal turned into key codes) and one edited line with a history.
#pragma once

namespace vexmoor {

// Key codes. The cursor, home and insert keys share the codes of the
// control keys that do the same (Ctrl-P, Ctrl-N, Ctrl-F, Ctrl-B, Ctrl-A,
// Ctrl-O), so both forms behave alike everywhere.
constexpr int KEY_HOME = 1;
constexpr int KEY_LEFT = 2;
constexpr int KEY_CTRL_C = 3;
constexpr int KEY_CTRL_D = 4;
constexpr int KEY_CTRL_E = 5;
constexpr int KEY_RIGHT = 6;
constexpr int KEY_BELL = 7;
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_TAB = 9;
constexpr int KEY_LF = 10;
constexpr int KEY_CTRL_K = 11;
constexpr int KEY_CR = 13;
constexpr int KEY_DOWN = 14;
constexpr int KEY_INSERT = 15;
constexpr int KEY_UP = 16;
constexpr int KEY_CTRL_W = 23;
constexpr int KEY_CTRL_X = 24;
constexpr int KEY_ESC = 27;
constexpr int KEY_DEL7 = 127;
constexpr int KEY_END = 133;
constexpr int KEY_PAGEUP = 135;
constexpr int KEY_PAGEDOWN = 136;
constexpr int KEY_DEL = 137;

// Lines kept by the history and the characters one of them holds.
constexpr int HIST_MAX = 20;
constexpr int HIST_SIZE = 256;

// One key: a byte 0-255 as typed, the code of a known ESC sequence, or -1
// for an unknown sequence.
int read_key();

// Prints prompt and edits one line into buf (len bytes, terminator
// included). Returns the line's length, or -1 when Ctrl-C abandoned it
// (buf is then empty).
[[nodiscard]] int readline(const char *prompt, char *buf, int len);

// Tab completion, which the shell provides: complete gets the line up to
// the cursor and sets *outstr to the text to insert; it returns 1 when it
// printed a list of candidates (the prompt and the line are then drawn
// again). reset is called at the start of every line. Until a completer
// is set, Tab inserts nothing.
using readline_complete_fn = int (*)(char *instr, char **outstr);
using readline_complete_reset_fn = void (*)();
void readline_set_completion(readline_complete_fn complete, readline_complete_reset_fn reset);

} // namespace vexmoor
