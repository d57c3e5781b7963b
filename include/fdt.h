// The flattened device tree blob as it lies in memory: header, memory
// reservation block, structure block and strings block, every number
// big-endian. Records and constants shared by the reader, the writer and
// the code that looks at a blob's header (the boot path, file types).
#pragma once

#include "types.h"

namespace vexmoor {

constexpr u32 FDT_MAGIC = 0xd00dfeed;
constexpr u32 FDT_VERSION = 17;
constexpr u32 FDT_LAST_COMP_VERSION = 16;

constexpr u32 FDT_BEGIN_NODE = 1;
constexpr u32 FDT_END_NODE = 2;
constexpr u32 FDT_PROP = 3;
constexpr u32 FDT_NOP = 4;
constexpr u32 FDT_END = 9;

// All fields are big-endian in the blob; fdt32_to_cpu reads them.
struct fdt_header {
	u32 magic;
	u32 totalsize;
	u32 off_dt_struct;
	u32 off_dt_strings;
	u32 off_mem_rsvmap;
	u32 version;
	u32 last_comp_version;
	u32 boot_cpuid_phys;
	u32 size_dt_strings;
	u32 size_dt_struct;
};
static_assert(sizeof(fdt_header) == 40);

struct fdt_reserve_entry {
	u64 address;
	u64 size;
};
static_assert(sizeof(fdt_reserve_entry) == 16);

// A node begins with its tag, then its NUL-terminated name.
struct fdt_node_header {
	u32 tag;
};

// A property: tag, value length, offset of its name in the strings block,
// then the value.
struct fdt_property {
	u32 tag;
	u32 len;
	u32 nameoff;
};
static_assert(sizeof(fdt_property) == 12);

// The layout of a blob written by of_flatten_dtb: the reservation block has
// room for 16 entries, the structure block follows it.
constexpr u32 FDT_RSVMAP_OFFSET = sizeof(fdt_header);
constexpr u32 FDT_RSVMAP_ENTRIES = 16;
constexpr u32 FDT_STRUCT_OFFSET = FDT_RSVMAP_OFFSET + FDT_RSVMAP_ENTRIES * sizeof(fdt_reserve_entry);
static_assert(FDT_STRUCT_OFFSET == 296);

inline u32 fdt32_to_cpu(u32 v)
{
	return __builtin_bswap32(v);
}
inline u32 cpu_to_fdt32(u32 v)
{
	return __builtin_bswap32(v);
}
inline u64 cpu_to_fdt64(u64 v)
{
	return __builtin_bswap64(v);
}
inline u64 fdt64_to_cpu(u64 v)
{
	return __builtin_bswap64(v);
}

// Reads a big-endian 32-bit number from any address (blobs and property
// values need not be aligned).
inline u32 fdt_read32(const void *p)
{
	const u8 *b = static_cast<const u8 *>(p);
	return u32{b[0]} << 24 | u32{b[1]} << 16 | u32{b[2]} << 8 | u32{b[3]};
}

inline void fdt_write32(void *p, u32 v)
{
	u8 *b = static_cast<u8 *>(p);
	b[0] = static_cast<u8>(v >> 24);
	b[1] = static_cast<u8>(v >> 16);
	b[2] = static_cast<u8>(v >> 8);
	b[3] = static_cast<u8>(v);
}

// The table of ranges the kernel must leave alone, written with the blob's
// own range into the reservation block of a blob from of_flatten_dtb.
constexpr int OF_MAX_RESERVE_MAP = 16;
// Two of the block's 16 entries go to the blob itself and the terminator.
constexpr int OF_MAX_RESERVE_ENTRIES = OF_MAX_RESERVE_MAP - 2;

struct of_reserve_map {
	u64 start[OF_MAX_RESERVE_MAP];
	u64 end[OF_MAX_RESERVE_MAP];
	int num_entries;
};

// 0; -ENOSPC when 14 entries are held; -EINVAL when end lies below start.
// An entry already held is not added a second time (0).
[[nodiscard]] int of_add_reserve_entry(u32 start, u32 end);
// Drops the entry start..end if it is held (a failed boot gives back its
// initrd's entry); 0, or -ENOENT.
[[nodiscard]] int of_remove_reserve_entry(u32 start, u32 end);
const of_reserve_map *of_get_reserve_map();
// Rewrites the reservation block of a blob written by of_flatten_dtb: the
// held entries, the blob itself, the terminator.
void fdt_add_reserve_map(fdt_header *fdt);

} // namespace vexmoor
