// Partition tables: parsers of on-disk tables, registered by table type,
// that turn the table of a block device into partitions (character devices
// over ranges of the device).
#pragma once

#include "filetype.h"
#include "intrusive_list.h"
#include "types.h"

namespace vexmoor {

struct block_device;
struct param_d;

constexpr int MAX_PARTITION = 8;
constexpr size_t MAX_PARTITION_NAME = 38;
// Tables count in sectors of this size, whatever the device's block size.
constexpr size_t PARTITION_SECTOR_SIZE = 512;

struct partition {
	char name[MAX_PARTITION_NAME];
	u64 first_sec;
	u64 size;
};

struct partition_desc {
	int used_entries;
	partition parts[MAX_PARTITION];
};

struct partition_parser {
	// buf holds the first 1024 bytes of the device.
	void (*parse)(void *buf, block_device *blk, partition_desc *pd);
	filetype type;
	list_node list; // in the parsers' registry
};

[[nodiscard]] int partition_parser_register(partition_parser *p);
// 0 when the first sectors could be read, whether or not partitions were
// found; the read error otherwise.
[[nodiscard]] int parse_partition_table(block_device *blk);
// Drops what the table parsers attached to the block device's device (the
// disk signature parameter); the block layer calls it when the device goes.
void partition_table_release(block_device *blk);

// The DOS parser and the accessors of the disk signature parameter.
[[nodiscard]] int dos_partition_init();
void dos_partition(void *buf, block_device *blk, partition_desc *pd);
[[nodiscard]] int dos_get_disk_signature(param_d *p, void *priv);
[[nodiscard]] int dos_set_disk_signature(param_d *p, void *priv);

} // namespace vexmoor
