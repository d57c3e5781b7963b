// The hexdump of the memory commands: up to 16 bytes a line as items of 1, 2
// or 4 bytes, then the same bytes as text.

#include "errno.h"
#include "memcmds.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

constexpr size_t DISP_LINE_LEN = 16;
// The text column: where it starts after 16 bytes shown as bytes (48
// characters) and four blanks, also on a short line and for every item size.
constexpr int TEXT_COLUMN = 52;

int memory_display(const void *buf, loff_t offs, size_t nbytes, int size, int swab)
{
	const u8 *p = static_cast<const u8 *>(buf);
	size_t item = size == 4 || size == 2 ? static_cast<size_t>(size) : 1;

	// Only whole items are shown: a trailing piece shorter than an item
	// lies outside what the caller handed over.
	nbytes -= nbytes % item;

	while (nbytes) {
		size_t linebytes = nbytes < DISP_LINE_LEN ? nbytes : DISP_LINE_LEN;
		int taken = 0;

		printf("%08llx:", static_cast<unsigned long long>(offs));
		for (size_t i = 0; i < linebytes; i += item) {
			if (item == 4) {
				u32 v;
				memcpy(&v, p + i, 4);
				if (swab)
					v = __builtin_bswap32(v);
				taken += printf(" %08x", v);
			} else if (item == 2) {
				u16 v;
				memcpy(&v, p + i, 2);
				if (swab)
					v = __builtin_bswap16(v);
				taken += printf(" %04x", v);
			} else {
				taken += printf(" %02x", p[i]);
			}
			offs += static_cast<loff_t>(item);
		}

		printf("%*s", TEXT_COLUMN - taken, "");

		for (size_t i = 0; i < linebytes; i++) {
			u8 c = p[i];
			putchar(c >= 0x20 && c <= 0x7e ? static_cast<char>(c) : '.');
		}
		putchar('\n');

		p += linebytes;
		nbytes -= linebytes;
		if (ctrlc())
			return -EINTR;
	}
	return 0;
}

} // namespace vexmoor
