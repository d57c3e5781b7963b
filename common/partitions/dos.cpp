// The DOS partition table: the four primary entries of the master boot
// record, and the disk signature in it as the device parameter
// "nt_signature".

#include "unaligned.h"
#include "block.h"
#include "cdev.h"
#include "driver.h"
#include "errno.h"
#include "init.h"
#include "malloc.h"
#include "param.h"
#include "partition.h"
#include "string.h"

namespace vexmoor {

namespace {

// The master boot record, sector 0.
constexpr size_t MBR_DISK_SIGNATURE = 440;
constexpr size_t MBR_TABLE = 446;
constexpr size_t MBR_ENTRY_SIZE = 16;
constexpr size_t MBR_PRIMARY_ENTRIES = 4;
// In a table entry: the start sector and the number of sectors.
constexpr size_t ENTRY_START = 8;
constexpr size_t ENTRY_SIZE = 12;

constexpr const char SIGNATURE_PARAM[] = "nt_signature";

struct disk_signature_priv {
	u32 signature;
	block_device *blk;
};

void put_le32(u8 *p, u32 v)
{
	for (int i = 0; i < 4; i++)
		p[i] = static_cast<u8>(v >> (8 * i));
}

int read_mbr(block_device *blk, u8 *sector)
{
	ssize_t ret = cdev_read(&blk->cdev, sector, PARTITION_SECTOR_SIZE, 0, 0);
	return ret == static_cast<ssize_t>(PARTITION_SECTOR_SIZE) ? 0 : -EIO;
}

} // namespace

int dos_get_disk_signature(param_d *p, void *priv)
{
	auto *sig = static_cast<disk_signature_priv *>(priv);
	u8 sector[PARTITION_SECTOR_SIZE];
	if (read_mbr(sig->blk, sector))
		return -EIO;
	sig->signature = get_le32(sector + MBR_DISK_SIGNATURE);
	return 0;
}

// The new value is on the medium when this returns: a write-back that fails
// is the setter's failure.
int dos_set_disk_signature(param_d *p, void *priv)
{
	auto *sig = static_cast<disk_signature_priv *>(priv);
	u8 sector[PARTITION_SECTOR_SIZE];
	if (read_mbr(sig->blk, sector))
		return -EIO;
	put_le32(sector + MBR_DISK_SIGNATURE, sig->signature);
	ssize_t ret = cdev_write(&sig->blk->cdev, sector, PARTITION_SECTOR_SIZE, 0, 0);
	if (ret < 0)
		return static_cast<int>(ret);
	return cdev_flush(&sig->blk->cdev);
}

void dos_partition(void *buf, block_device *blk, partition_desc *pd)
{
	const u8 *mbr = static_cast<const u8 *>(buf);

	for (size_t i = 0; i < MBR_PRIMARY_ENTRIES; i++) {
		const u8 *entry = mbr + MBR_TABLE + i * MBR_ENTRY_SIZE;
		const u32 start = get_le32(entry + ENTRY_START);
		// The type is not looked at: an extended partition is a range
		// like any other, and its logical partitions are not read.
		if (!start)
			continue;
		partition &part = pd->parts[pd->used_entries++];
		part.first_sec = start;
		part.size = get_le32(entry + ENTRY_SIZE);
	}

	auto *sig = static_cast<disk_signature_priv *>(xzalloc(sizeof(disk_signature_priv)));
	sig->blk = blk;
	// A signed int and its unsigned kin may share storage.
	param_d *p = dev_add_param_int(blk->dev, SIGNATURE_PARAM, dos_set_disk_signature,
				       dos_get_disk_signature,
				       reinterpret_cast<int *>(&sig->signature), "%08x", sig);
	if (IS_ERR(p))
		free(sig);
}

// The DOS parser is the only one that leaves something on the device.
void partition_table_release(block_device *blk)
{
	if (!blk->dev)
		return;
	param_d *p = get_param_by_name(blk->dev, SIGNATURE_PARAM);
	param_int *pi = p ? to_param_int(p) : nullptr;
	if (!pi || !pi->driver_priv || pi->get != dos_get_disk_signature)
		return;
	auto *sig = static_cast<disk_signature_priv *>(p->driver_priv);
	if (sig->blk != blk)
		return;
	blk->dev->parameters.remove(*p);
	free(p->name);
	free(p->value);
	free(sig);
	free(pi);
}

namespace {

constinit partition_parser dos = {
	.parse = dos_partition,
	.type = filetype_mbr,
};

} // namespace

int dos_partition_init()
{
	return partition_parser_register(&dos);
}
postconsole_initcall(dos_partition_init);

} // namespace vexmoor
