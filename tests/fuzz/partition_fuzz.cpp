// The DOS partition table parser over arbitrary first sectors: the input's
// first 1024 bytes are the device's first sectors (zeros after them); four
// more bytes, when there are any, give the device's size in blocks. Every
// partition registered must lie inside the device, and the device must go
// again with its partitions.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	int num_blocks = 1 << 21;
	if (size >= 1028) {
		uint32_t v;
		memcpy(&v, data + 1024, 4);
		num_blocks = 2 + static_cast<int>(v % 0x7ffffff0u);
	}
	fuzz::disk d;
	if (!fuzz::add_disk(d, data, size < 1024 ? size : 1024, num_blocks))
		abort();
	if (vexmoor::parse_partition_table(&d.blk))
		abort();
	for (vexmoor::cdev &c : vexmoor::cdev_list)
		if ((c.flags & vexmoor::CDEV_PARTITION) && c.priv == &d.blk &&
		    (c.offset < 0 || c.size < 0 || c.offset + c.size > d.blk.cdev.size))
			abort();
	fuzz::remove_disk(d);
	return 0;
}
