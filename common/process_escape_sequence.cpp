// Backslash escapes of echo -e and of the shell prompt: control characters
// by letter, the board description and the current directory.

#include "common.h"
#include "fs.h"
#include "shell.h"

namespace vexmoor {

int process_escape_sequence(const char *source, char *dest, int destlen)
{
	if (destlen < 1)
		return 0;

	int i = 0;
	auto put = [&](char c) {
		if (i < destlen - 1)
			dest[i++] = c;
	};
	auto put_text = [&](const char *s) {
		while (*s)
			put(*s++);
	};

	for (const char *s = source; *s; s++) {
		if (*s != '\\') {
			put(*s);
			continue;
		}
		s++;
		switch (*s) {
		case 0:
			// A backslash at the very end ends the text.
			dest[i] = 0;
			return 0;
		case '\\': put('\\'); break;
		case 'a': put('\a'); break;
		case 'b': put('\b'); break;
		case 'e': put('\033'); break;
		case 'f': put('\f'); break;
		case 'n': put('\n'); break;
		case 'r': put('\r'); break;
		case 't': put('\t'); break;
		case 'h': put_text(vexmoor_boardinfo()); break;
		case 'w': put_text(getcwd()); break;
		default:
			put('\\');
			put(*s);
			break;
		}
	}
	dest[i] = 0;
	return 0;
}

} // namespace vexmoor
