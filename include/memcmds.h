// Memory devices and the memory commands: the device files that lie on a
// memory range (/dev/mem, /dev/ram0, /dev/defaultenv; their read and write
// operations are the file layer's mem_read and mem_write), the stream devices
// (/dev/null, /dev/zero, /dev/full), the hexdump, the region syntax and the
// helpers the commands md, mw, memcmp, memcpy and memset share.
#pragma once

#include "cdev.h"
#include "parse_area_spec.h"
#include "types.h"

namespace vexmoor {

// The buffer the memory commands share, allocated by mem_init.
constexpr size_t RW_BUF_SIZE = 4096;
extern void *mem_rw_buf;

// Handed to the memory driver as a "mem" device's platform data: flags of
// the character device made for it (CDEV_READONLY for memory that must not
// be written, such as the built-in environment).
struct mem_platform_data {
	unsigned int cdev_flags;
};

// Shows nbytes of buf as a hexdump with items of size bytes (1, 2 or 4),
// the line offsets counting from offs; swab byte-swaps 2- and 4-byte items.
// 0, or -EINTR when Ctrl-C was pressed.
[[nodiscard]] int memory_display(const void *buf, loff_t offs, size_t nbytes, int size, int swab);


// The options of the memory commands: -b, -w, -l set *mode to the access
// width (O_WIDTH_8, O_WIDTH_16, O_WIDTH_32), -s and -d the files, -x the
// swap flag. -1 on an option the command does not know.
[[nodiscard]] int mem_parse_options(int argc, char *argv[], const char *optstr, int *mode,
				    const char **sourcefile, const char **destfile, int *swab);

// Opens filename with the flags and positions it at pos; a descriptor, or a
// negative error after the perror line for "open" or "lseek", or -EINVAL
// after a message when pos is not a multiple of the access width in the
// flags (a word access at an odd address would fault on the board).
[[nodiscard]] int open_and_lseek(const char *filename, int mode, loff_t pos);

// read() for the memory commands: what it gives, after the perror line for
// "read" when that is a failure.
[[nodiscard]] ssize_t mem_read(int fd, void *buf, size_t count);

// A position or count of the memory commands: a number with a size suffix
// that fits in a file position (below 2^63). 0, or -ERANGE after
// "NUMBER: number too large\n".
[[nodiscard]] int mem_parse_number(const char *text, loff_t *val);

// The arguments memcmp and memcpy share: options (*mode keeps its value
// without one), then SRC DEST [COUNT]. Without COUNT it is what the source
// file holds from SRC on, which needs -s ("source and count not given");
// the source defaults to /dev/mem. COMMAND_SUCCESS, COMMAND_ERROR after its
// message, or COMMAND_ERROR_USAGE.
// memcpy's and memcmp's arguments, with the source file open and at its
// position from a successful parse until the record goes.
struct mem_two_areas {
	const char *sourcefile;
	const char *destfile;
	loff_t src;
	loff_t dst;
	loff_t count;
	int srcfd = -1;

	mem_two_areas() = default;
	mem_two_areas(const mem_two_areas &) = delete;
	mem_two_areas &operator=(const mem_two_areas &) = delete;
	~mem_two_areas();

	// The next piece of the areas: what is left of count, at most
	// RW_BUF_SIZE bytes.
	size_t piece() const
	{
		return count < static_cast<loff_t>(RW_BUF_SIZE) ? static_cast<size_t>(count) : RW_BUF_SIZE;
	}
};
// Parses the arguments of memcpy and memcmp and opens the source at its
// position; a failure has printed why.
[[nodiscard]] int mem_parse_two_areas(int argc, char *argv[], int *mode, mem_two_areas *a);

// Start-up: the memory driver with /dev/mem, and the stream devices.
[[nodiscard]] int mem_init();
[[nodiscard]] int null_init();
[[nodiscard]] int full_init();
[[nodiscard]] int zero_init();

// Makes the built-in default environment the read-only /dev/defaultenv.
[[nodiscard]] int register_default_env();

} // namespace vexmoor
