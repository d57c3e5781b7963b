// The environment image format over buffers: building an image from entries,
// checking its superblock and checksums, and walking its entries with every
// declared length checked against the data area. No file calls and no C
// library beyond the CRC, so that the host's environment tool compiles this
// file as it is.

#include "unaligned.h"
#include "crc32.h"
#include "envfs.h"
#include "errno.h"

namespace vexmoor {

namespace {

// The superblock's own checksum covers the bytes before offset 24, where it is stored, so it takes
// in the data size and data checksum but not itself. Builder and checker share this length.
constexpr size_t SUPER_CRC_LEN = 24;

// Stored byte by byte, so the image is little-endian on any host and p needs no alignment.
void put_le32(u8 *p, u32 v)
{
	p[0] = static_cast<u8>(v);
	p[1] = static_cast<u8>(v >> 8);
	p[2] = static_cast<u8>(v >> 16);
	p[3] = static_cast<u8>(v >> 24);
}

void copy(u8 *dst, const void *src, size_t n)
{
	const u8 *s = static_cast<const u8 *>(src);
	while (n--)
		*dst++ = *s++;
}

void clear(u8 *dst, size_t n)
{
	while (n--)
		*dst++ = 0;
}

size_t length(const char *s)
{
	size_t n = 0;
	while (s[n])
		n++;
	return n;
}

// The length of the string at p if it ends inside max bytes, else max.
size_t bounded_length(const u8 *p, size_t max)
{
	size_t n = 0;
	while (n < max && p[n])
		n++;
	return n;
}

// Lays out inode, padded name, inode end and padded data in that order. A refused entry leaves the
// buffer and b.pos as they were, so the caller can skip it and go on.
int add_entry(envfs_builder &b, const char *name, const void *data, size_t len, u32 mode,
	      bool terminate)
{
	if (!envfs_name_ok(name))
		return -EINVAL;
	const size_t namelen = length(name);
	const size_t datalen = len + (terminate ? 1 : 0);
	const u64 need = envfs_entry_size(namelen, datalen);
	// The subtraction cannot wrap: envfs_begin keeps pos within capacity, and this test does so
	// for each entry added.
	if (!need || need > b.capacity - b.pos)
		return -ENOSPC;

	u8 *p = b.buf + b.pos;
	const size_t namepad = envfs_pad4(namelen + 1);
	// The zeros written here are the name's NUL, a link target's NUL and the padding; the copies
	// below supply none of them. The padding counts in the data checksum.
	clear(p, need);
	put_le32(p, ENVFS_INODE_MAGIC);
	put_le32(p + 4, static_cast<u32>(datalen));
	// Counts the name, its NUL and the inode end, but not the inode: a name of 5 characters gives
	// 5 + 1 + 8 = 14, padded to 16.
	put_le32(p + 8, static_cast<u32>(envfs_pad4(namelen + 1 + sizeof(envfs_inode_end))));
	copy(p + sizeof(envfs_inode), name, namelen);
	u8 *end = p + sizeof(envfs_inode) + namepad;
	put_le32(end, ENVFS_INODE_END_MAGIC);
	put_le32(end + 4, mode);
	copy(end + sizeof(envfs_inode_end), data, len);
	b.pos += need;
	return 0;
}

} // namespace

// Returns 0 for an entry whose lengths or total do not fit in 32 bits. envfs_save sizes its buffer
// with this sum, so it must match what add_entry writes.
u64 envfs_entry_size(size_t namelen, size_t datalen)
{
	const u64 total = sizeof(envfs_inode) + envfs_pad4(u64(namelen) + 1) + sizeof(envfs_inode_end) +
			  envfs_pad4(datalen);
	if (namelen > 0xffffffffu || datalen > 0xffffffffu || total > 0xffffffffu)
		return 0;
	return total;
}

// Leaves room for the superblock, which envfs_finish fills in. A buffer too small even for that
// starts out full, so every entry is refused and envfs_finish returns 0.
void envfs_begin(envfs_builder &b, void *buf, size_t capacity)
{
	b.buf = static_cast<u8 *>(buf);
	b.capacity = capacity;
	b.pos = capacity < sizeof(envfs_super) ? capacity : sizeof(envfs_super);
}

int envfs_add_file(envfs_builder &b, const char *name, const void *data, size_t len)
{
	return add_entry(b, name, data, len, ENVFS_MODE, false);
}

int envfs_add_link(envfs_builder &b, const char *name, const char *target)
{
	return add_entry(b, name, target, length(target), ENVFS_MODE | ENVFS_S_IFLNK, true);
}

// Call it after the last entry, since the size and checksum cover all of them. The result counts
// the superblock too.
size_t envfs_finish(envfs_builder &b)
{
	if (b.capacity < sizeof(envfs_super))
		return 0;
	u8 *p = b.buf;
	const u32 size = static_cast<u32>(b.pos - sizeof(envfs_super));
	clear(p, sizeof(envfs_super));
	put_le32(p, ENVFS_MAGIC);
	put_le32(p + 8, crc32(0, p + sizeof(envfs_super), size));
	put_le32(p + 12, size);
	p[16] = ENVFS_MAJOR;
	p[17] = ENVFS_MINOR;
	// Must stay last: it covers the fields written above.
	put_le32(p + 24, crc32(0, p, SUPER_CRC_LEN));
	return b.pos;
}

// The result is a printf format; some take the image's name as their one argument and others take
// none.
const char *envfs_fault_message(envfs_fault fault)
{
	switch (fault) {
	case envfs_ok:
		return "";
	case envfs_truncated:
		return "envfs: image truncated on %s\n";
	case envfs_bad_magic:
	case envfs_bad_inode_magic:
		return "envfs: wrong magic on %s\n";
	case envfs_bad_super_crc:
		return "wrong crc on env superblock\n";
	case envfs_bad_data_crc:
		return "wrong crc on env\n";
	case envfs_bad_inode_end:
		return "envfs: wrong inode_end_magic on %s\n";
	case envfs_bad_bounds:
		return "envfs: entry reaches past the data area on %s\n";
	case envfs_bad_name:
		return "envfs: invalid file name on %s\n";
	}
	return "envfs: damaged image %s\n";
}

// On a bad magic or checksum sb is already filled in, so its fields count only after envfs_ok.
envfs_fault envfs_check_super(const void *buf, size_t len, envfs_super &sb)
{
	const u8 *p = static_cast<const u8 *>(buf);
	if (len < sizeof(envfs_super))
		return envfs_truncated;
	sb.magic = get_le32(p);
	sb.priority = get_le32(p + 4);
	sb.crc = get_le32(p + 8);
	sb.size = get_le32(p + 12);
	sb.major = p[16];
	sb.minor = p[17];
	sb.future = static_cast<u16>(p[18] | p[19] << 8);
	sb.flags = get_le32(p + 20);
	sb.sb_crc = get_le32(p + 24);
	if (sb.magic != ENVFS_MAGIC)
		return envfs_bad_magic;
	if (crc32(0, p, SUPER_CRC_LEN) != sb.sb_crc)
		return envfs_bad_super_crc;
	return envfs_ok;
}

envfs_fault envfs_check_data(const envfs_super &sb, const void *data, size_t len)
{
	// Comes before the checksum, which would otherwise read past the buffer. Bytes beyond sb.size
	// are ignored.
	if (len < sb.size)
		return envfs_truncated;
	if (crc32(0, data, sb.size) != sb.crc)
		return envfs_bad_data_crc;
	return envfs_ok;
}

// The cursor and its entries point into data, which must outlive them and have passed
// envfs_check_data.
void envfs_cursor_init(envfs_cursor &c, const envfs_super &sb, const void *data)
{
	c.data = static_cast<const u8 *>(data);
	c.size = sb.size;
	c.pos = 0;
	c.major = sb.major;
}

// Returns 1 with an entry, 0 at the end, or -EIO with the reason in fault. After a failure the
// cursor has not moved and e may be partly filled.
int envfs_next(envfs_cursor &c, envfs_entry &e, envfs_fault &fault)
{
	fault = envfs_ok;
	if (c.pos >= c.size)
		return 0;

	// All sums in 64 bits: every length is at most 32 bits wide.
	const u64 left = c.size - c.pos;
	const u8 *p = c.data + c.pos;
	auto fail = [&](envfs_fault f) {
		fault = f;
		return -EIO;
	};

	if (left < sizeof(envfs_inode))
		return fail(left >= 4 && get_le32(p) != ENVFS_INODE_MAGIC ? envfs_bad_inode_magic
									   : envfs_bad_bounds);
	if (get_le32(p) != ENVFS_INODE_MAGIC)
		return fail(envfs_bad_inode_magic);
	const u64 size = get_le32(p + 4);
	const u64 headerlen = get_le32(p + 8);
	const u64 header_end = sizeof(envfs_inode) + envfs_pad4(headerlen);
	const u64 entry_end = header_end + envfs_pad4(size);
	if (entry_end > left)
		return fail(envfs_bad_bounds);

	// Version 1 ends the header with the inode end; older images have none.
	const bool has_end = c.major != 0;
	// A header shorter than the inode end gets no room instead of a wrapped length, and the test
	// below then refuses it.
	const u64 name_room = has_end ? (headerlen >= sizeof(envfs_inode_end) ? headerlen - sizeof(envfs_inode_end) : 0)
				      : headerlen;
	const u8 *name = p + sizeof(envfs_inode);
	const size_t namelen = bounded_length(name, name_room);
	if (namelen == name_room)
		return fail(envfs_bad_bounds);  // no NUL inside the header

	e.name = reinterpret_cast<const char *>(name);
	e.data = p + header_end;
	e.size = static_cast<u32>(size);
	e.mode = ENVFS_MODE;
	e.is_link = false;

	if (has_end) {
		// The inode end is looked for right after the padded name, not at the end of the header,
		// so a longer header is accepted.
		const u64 end_at = sizeof(envfs_inode) + envfs_pad4(namelen + 1);
		if (end_at + sizeof(envfs_inode_end) > header_end)
			return fail(envfs_bad_bounds);
		if (get_le32(p + end_at) != ENVFS_INODE_END_MAGIC)
			return fail(envfs_bad_inode_end);
		e.mode = get_le32(p + end_at + 4);
		e.is_link = (e.mode & ENVFS_S_IFMT) == ENVFS_S_IFLNK;
	}
	if (!envfs_name_ok(e.name))
		return fail(envfs_bad_name);
	// A link's target is stored with its NUL: one must end it inside the data.
	if (e.is_link && bounded_length(e.data, e.size) == e.size)
		return fail(envfs_bad_bounds);

	// Advances by at least one inode, so a walk over any data ends.
	c.pos += static_cast<u32>(entry_end);
	return 1;
}

// Accepts "/bin/init" and "a/b"; refuses "", "/", "a//b", "a/" and any "." or ".." part.
// envfs_load joins the name to its target directory, and a ".." would lead out of it.
bool envfs_name_ok(const char *name)
{
	const char *p = name;
	if (*p == '/')
		p++;
	if (!*p)
		return false;
	while (*p) {
		const char *start = p;
		while (*p && *p != '/')
			p++;
		const size_t n = p - start;
		if (n == 0 || (n == 1 && start[0] == '.') || (n == 2 && start[0] == '.' && start[1] == '.'))
			return false;
		if (*p == '/') {
			p++;
			if (!*p)
				return false;  // a trailing "/" leaves an empty last name
		}
	}
	return true;
}

} // namespace vexmoor
