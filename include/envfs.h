// The environment store: a directory tree of small files packed into one
// image (superblock, then one entry per file or symbolic link), kept on a
// raw partition and built into the loader as the default environment.
//
// The format layer (building an image from entries, checking and walking an
// image in a buffer) works on buffers only and is compiled for the host as
// well, where the environment tool uses it.
#pragma once

#include "types.h"

namespace vexmoor {

constexpr u32 ENVFS_MAGIC = 0x798fba79;
constexpr u32 ENVFS_INODE_MAGIC = 0x67a8c78d;
constexpr u32 ENVFS_INODE_END_MAGIC = 0x68a8c78d;
constexpr u8 ENVFS_MAJOR = 1;
constexpr u8 ENVFS_MINOR = 0;

// The mode of every stored entry; a symbolic link adds its file type.
constexpr u32 ENVFS_MODE = 0777;
constexpr u32 ENVFS_S_IFMT = 0xf000;
constexpr u32 ENVFS_S_IFLNK = 0xa000;

// Load flag: keep files that already exist.
constexpr unsigned ENV_FLAG_NO_OVERWRITE = 1 << 0;

// All fields little-endian on the medium.
struct envfs_super {
	u32 magic;
	u32 priority;
	u32 crc;     // of the data area
	u32 size;    // of the data area
	u8 major;
	u8 minor;
	u16 future;
	u32 flags;
	u32 sb_crc;  // of the 24 bytes before it
};
static_assert(sizeof(envfs_super) == 28);

// An entry's head; the NUL-terminated, zero-padded name follows it.
struct envfs_inode {
	u32 magic;
	u32 size;
	u32 headerlen;
};
static_assert(sizeof(envfs_inode) == 12);

// Follows the padded name in images of format version 1.
struct envfs_inode_end {
	u32 magic;
	u32 mode;
};
static_assert(sizeof(envfs_inode_end) == 8);

[[nodiscard]] constexpr u64 envfs_pad4(u64 n)
{
	return (n + 3) & ~u64(3);
}

// The bytes one entry takes in the data area, or 0 when it could never be
// stored (more than 32 bits). datalen counts a link target's NUL.
[[nodiscard]] u64 envfs_entry_size(size_t namelen, size_t datalen);

// Builds an image in a caller's buffer: begin, add the entries, finish.
struct envfs_builder {
	u8 *buf;
	size_t capacity;
	size_t pos;
};
void envfs_begin(envfs_builder &b, void *buf, size_t capacity);
// name: the path below the saved directory, beginning with "/". Adds a
// regular file of len bytes; -ENOSPC when it does not fit, -EINVAL for a
// name that the loader would refuse.
[[nodiscard]] int envfs_add_file(envfs_builder &b, const char *name, const void *data, size_t len);
// Adds a symbolic link whose text is target.
[[nodiscard]] int envfs_add_link(envfs_builder &b, const char *name, const char *target);
// Writes the superblock and both checksums; returns the image's length.
size_t envfs_finish(envfs_builder &b);

// What is wrong with an image; each has the loader's message.
enum envfs_fault {
	envfs_ok,
	envfs_truncated,
	envfs_bad_magic,
	envfs_bad_super_crc,
	envfs_bad_data_crc,
	envfs_bad_inode_magic,
	envfs_bad_inode_end,
	envfs_bad_bounds,
	envfs_bad_name,
};
// A printf format with at most one %s, the image's file name.
[[nodiscard]] const char *envfs_fault_message(envfs_fault fault);

// Reads and checks the superblock at buf (len valid bytes): magic first,
// then its checksum.
[[nodiscard]] envfs_fault envfs_check_super(const void *buf, size_t len, envfs_super &sb);
// Checks the data area (len valid bytes, at least sb.size) against sb.crc.
[[nodiscard]] envfs_fault envfs_check_data(const envfs_super &sb, const void *data, size_t len);

// One entry of a checked image, pointing into the image's buffer.
struct envfs_entry {
	const char *name;  // as stored, NUL-terminated inside the entry
	const u8 *data;
	u32 size;          // a link's target counts its NUL
	u32 mode;
	bool is_link;
};

// Walks the data area; every bound is checked before a byte is read.
struct envfs_cursor {
	const u8 *data;
	u32 size;
	u32 pos;
	u8 major;
};
void envfs_cursor_init(envfs_cursor &c, const envfs_super &sb, const void *data);
// 1 and the entry, 0 at the end, or -EIO with the fault.
[[nodiscard]] int envfs_next(envfs_cursor &c, envfs_entry &e, envfs_fault &fault);

// Whether name (as stored) may be unpacked: one optional leading "/", then
// non-empty components separated by single "/", none of them "." or "..",
// so that joined to a directory it stays strictly inside it.
[[nodiscard]] bool envfs_name_ok(const char *name);

// The loader's side, over the file calls.
extern const char *default_environment_path;
[[nodiscard]] int envfs_save(const char *filename, const char *dirname);
[[nodiscard]] int envfs_load(const char *filename, const char *dir, unsigned int flags);
[[nodiscard]] int envfs_register_partition(const char *devname, unsigned int partnr);

// The built-in default environment image, generated at build time.
extern const unsigned char default_environment[];
extern const size_t default_environment_size;

} // namespace vexmoor
