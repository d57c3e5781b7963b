// The partition table of a block device: its type detected from the first
// sectors, handed to the parser registered for that type, and every entry
// found registered as a partition of the device.

#include "partition.h"

#include "block.h"
#include "cdev.h"
#include "driver.h"
#include "errno.h"
#include "malloc.h"
#include "scope_exit.h"
#include "stdio.h"

namespace vexmoor {

namespace {

constinit intrusive_list<&partition_parser::list> partition_parser_list;

// What the parsers look at: the master boot record and the sector after it
// (the header of a GUID partition table).
constexpr size_t TABLE_BYTES = 2 * PARTITION_SECTOR_SIZE;

partition_parser *parser_of(filetype type)
{
	for (partition_parser &p : partition_parser_list)
		if (p.type == type)
			return &p;
	return nullptr;
}

void register_one(block_device *blk, const partition &part, int i)
{
	const char *devname = blk->cdev.name;
	loff_t offset, size;
	// Beyond any device, like an entry past the device's end.
	if (__builtin_mul_overflow(part.first_sec, PARTITION_SECTOR_SIZE, &offset) ||
	    __builtin_mul_overflow(part.size, PARTITION_SECTOR_SIZE, &size))
		return;

	char *name = asprintf("%s.%d", devname, i);
	if (!name) {
		printf("Failed to register partition %d on %s (%d)\n", i, devname, -ENOMEM);
		return;
	}
	scope_exit free_name([&] { free(name); });
	// An entry that does not fit the device, or whose name is taken, is
	// left out.
	if (devfs_add_partition(devname, offset, size, 0, name))
		return;
	if (!part.name[0])
		return;

	char *named = asprintf("%s.%s", devname, part.name);
	if (!named) {
		printf("Failed to register partition %d on %s (%d)\n", i, devname, -ENOMEM);
		return;
	}
	scope_exit free_named([&] { free(named); });
	if (devfs_add_partition(devname, offset, size, 0, named))
		printf("Registering partition %s on drive %s failed\n", named, devname);
}

} // namespace

int partition_parser_register(partition_parser *p)
{
	partition_parser_list.push_back(*p);
	return 0;
}

int parse_partition_table(block_device *blk)
{
	partition_desc *pd = static_cast<partition_desc *>(xzalloc(sizeof(*pd)));
	scope_exit free_pd([&] { free(pd); });
	u8 *buf = static_cast<u8 *>(xmemalign(64, TABLE_BYTES));
	scope_exit free_buf([&] { free(buf); });

	// Read as bytes, so that the first 1024 bytes are there whatever the
	// block size.
	ssize_t ret = cdev_read(&blk->cdev, buf, TABLE_BYTES, 0, 0);
	if (ret != static_cast<ssize_t>(TABLE_BYTES)) {
		dev_printf(blk->dev, "Cannot read MBR/partition table\n");
		return ret < 0 ? static_cast<int>(ret) : -EIO;
	}

	// A table type without a parser of its own (a GUID partition table) is
	// read through the master boot record in its first sector.
	partition_parser *parser = parser_of(file_detect_partition_table(buf, TABLE_BYTES));
	if (!parser)
		parser = parser_of(file_detect_partition_table(buf, PARTITION_SECTOR_SIZE));
	if (!parser)
		return 0;

	parser->parse(buf, blk, pd);
	for (int i = 0; i < pd->used_entries && i < MAX_PARTITION; i++)
		register_one(blk, pd->parts[i], i);
	return 0;
}

} // namespace vexmoor
