// The table of memory ranges the kernel must leave alone, and its writing
// into the reservation block of a blob from of_flatten_dtb together with
// the blob's own range.

#include <cstdint>

#include "errno.h"
#include "of.h"

namespace vexmoor {

constinit static of_reserve_map of_reserve_map_table = {};

const of_reserve_map *of_get_reserve_map()
{
	return &of_reserve_map_table;
}

int of_add_reserve_entry(u32 start, u32 end)
{
	of_reserve_map &map = of_reserve_map_table;
	if (end < start)
		return -EINVAL;
	// A boot attempt that is repeated adds its range once, not once per try.
	for (int i = 0; i < map.num_entries; i++)
		if (map.start[i] == start && map.end[i] == end)
			return 0;
	if (map.num_entries >= OF_MAX_RESERVE_ENTRIES)
		return -ENOSPC;
	map.start[map.num_entries] = start;
	map.end[map.num_entries] = end;
	map.num_entries++;
	return 0;
}

int of_remove_reserve_entry(u32 start, u32 end)
{
	of_reserve_map &map = of_reserve_map_table;
	for (int i = 0; i < map.num_entries; i++) {
		if (map.start[i] != start || map.end[i] != end)
			continue;
		for (int j = i + 1; j < map.num_entries; j++) {
			map.start[j - 1] = map.start[j];
			map.end[j - 1] = map.end[j];
		}
		map.num_entries--;
		map.start[map.num_entries] = 0;
		map.end[map.num_entries] = 0;
		return 0;
	}
	return -ENOENT;
}

void fdt_add_reserve_map(fdt_header *fdt)
{
	if (!fdt)
		return;
	const of_reserve_map &map = of_reserve_map_table;
	u8 *base = reinterpret_cast<u8 *>(fdt);
	u32 rsvmap = fdt_read32(&fdt->off_mem_rsvmap);
	// Only a block with room for every entry is written (the writer's
	// blobs leave 16 entries before the structure block).
	u64 need = u64{rsvmap} + u64(map.num_entries + 2) * sizeof(fdt_reserve_entry);
	if (rsvmap < sizeof(fdt_header) || need > fdt_read32(&fdt->off_dt_struct))
		return;
	u8 *entry = base + rsvmap;
	auto put = [&entry](u64 address, u64 size) {
		fdt_write32(entry, static_cast<u32>(address >> 32));
		fdt_write32(entry + 4, static_cast<u32>(address));
		fdt_write32(entry + 8, static_cast<u32>(size >> 32));
		fdt_write32(entry + 12, static_cast<u32>(size));
		entry += sizeof(fdt_reserve_entry);
	};
	for (int i = 0; i < map.num_entries; i++)
		put(map.start[i], map.end[i] - map.start[i] + 1);
	put(reinterpret_cast<std::uintptr_t>(fdt), fdt_read32(&fdt->totalsize));
	put(0, 0);
}

} // namespace vexmoor
