// The driver "at24": serial EEPROMs of the 24Cxx family on the I2C bus, each
// offered as the character device "eeprom<n>", read in transfers of up to
// 128 bytes and written page by page.

#include "cdev.h"
#include "clock.h"
#include "errno.h"
#include "i2c/at24.h"
#include "i2c/i2c.h"
#include "init.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// A chip description in one number: log2 of the size in bits 0 to 4, the
// flags above them, and a marker bit so that no real entry is 0.
static constexpr unsigned long at24_device_magic(unsigned len_log2, unsigned flags)
{
	return ((1ul << 8 | flags) << 5) | len_log2;
}

constexpr unsigned AT24_SIZE_BYTELEN = 5;
constexpr unsigned at24_bitmask(unsigned x)
{
	return (1u << x) - 1;
}

constexpr platform_device_id at24_ids[] = {
	{.name = "24c00", .driver_data = at24_device_magic(4, AT24_FLAG_TAKE8ADDR)},
	{.name = "24c01", .driver_data = at24_device_magic(7, 0)},
	{.name = "24c02", .driver_data = at24_device_magic(8, 0)},
	{.name = "spd", .driver_data = at24_device_magic(8, AT24_FLAG_READONLY | AT24_FLAG_IRUGO)},
	{.name = "24c04", .driver_data = at24_device_magic(9, 0)},
	{.name = "24c08", .driver_data = at24_device_magic(10, 0)},
	{.name = "24c16", .driver_data = at24_device_magic(11, 0)},
	{.name = "24c32", .driver_data = at24_device_magic(12, AT24_FLAG_ADDR16)},
	{.name = "24c64", .driver_data = at24_device_magic(13, AT24_FLAG_ADDR16)},
	{.name = "24c128", .driver_data = at24_device_magic(14, AT24_FLAG_ADDR16)},
	{.name = "24c256", .driver_data = at24_device_magic(15, AT24_FLAG_ADDR16)},
	{.name = "24c512", .driver_data = at24_device_magic(16, AT24_FLAG_ADDR16)},
	{.name = "24c1024", .driver_data = at24_device_magic(17, AT24_FLAG_ADDR16)},
	{.name = "at24", .driver_data = 0},
	{.name = nullptr, .driver_data = 0},
};
static_assert(at24_ids[0].driver_data == 0x2204 && at24_ids[2].driver_data == 0x2008 &&
	      at24_ids[3].driver_data == 0x2c08 && at24_ids[7].driver_data == 0x300c);

// Reads move at most this much per transfer; a page write at most this
// much data.
constexpr size_t AT24_IO_LIMIT = 128;
// A chip that is storing a page does not answer; this long it is asked
// again, once a millisecond.
constexpr u64 AT24_TIMEOUT_NS = 25 * MSECOND;
constexpr unsigned long AT24_RETRY_MS = 1;

struct at24_data {
	at24_platform_data chip;
	struct cdev cdev;
	file_operations fops;
	u8 *writebuf;
	unsigned write_max;
	unsigned num_addresses;
	i2c_client *client[]; // num_addresses entries
};

// Which bus address of the chip holds the byte at off, and the address of
// the byte there.
static i2c_client *at24_translate_offset(at24_data *at24, loff_t off, unsigned *offset)
{
	unsigned i;
	if (at24->chip.flags & AT24_FLAG_ADDR16) {
		i = static_cast<unsigned>(off >> 16);
		*offset = static_cast<unsigned>(off & 0xffff);
	} else {
		i = static_cast<unsigned>(off >> 8);
		*offset = static_cast<unsigned>(off & 0xff);
	}
	return at24->client[i];
}

// How much of an access of count bytes at off lies inside the chip. An
// access past the end would otherwise reach for a bus address the chip
// does not have.
static bool at24_clip(const at24_data *at24, loff_t off, size_t *count)
{
	if (off < 0 || off >= static_cast<loff_t>(at24->chip.byte_len))
		return false;
	u64 left = at24->chip.byte_len - static_cast<u64>(off);
	if (*count > left)
		*count = static_cast<size_t>(left);
	return true;
}

// Runs the transfer until the chip answers all of it or the time is up.
static int at24_transfer(i2c_client *client, i2c_msg *msgs, int num)
{
	u64 start = get_time_ns();
	do {
		if (i2c_transfer(client->adapter, msgs, num) == num)
			return 0;
		mdelay(AT24_RETRY_MS);
	} while (!is_timeout(start, AT24_TIMEOUT_NS));
	return -ETIMEDOUT;
}

static ssize_t at24_eeprom_read(at24_data *at24, u8 *buf, loff_t off, size_t count)
{
	unsigned offset;
	i2c_client *client = at24_translate_offset(at24, off, &offset);

	u8 msgbuf[2];
	u16 n = 0;
	if (at24->chip.flags & AT24_FLAG_ADDR16)
		msgbuf[n++] = static_cast<u8>(offset >> 8);
	msgbuf[n++] = static_cast<u8>(offset);

	i2c_msg msgs[2] = {
		{.buf = msgbuf, .addr = client->addr, .flags = 0, .len = n},
		{.buf = buf, .addr = client->addr, .flags = I2C_M_RD, .len = static_cast<u16>(count)},
	};
	int ret = at24_transfer(client, msgs, 2);
	return ret ? ret : static_cast<ssize_t>(count);
}

// Moves count bytes at off in the pieces step manages each time: the bytes
// moved before a failing piece, or its error when none were.
template <typename Byte, typename Step>
static ssize_t at24_in_pieces(Byte *p, loff_t off, size_t count, Step step)
{
	ssize_t total = 0;
	while (count) {
		ssize_t ret = step(p, off, count);
		if (ret < 0)
			return total ? total : ret;
		p += ret;
		off += ret;
		total += ret;
		count -= static_cast<size_t>(ret);
	}
	return total;
}

static ssize_t at24_cdev_read(struct cdev *c, void *buf, size_t count, loff_t off, unsigned long flags)
{
	auto *at24 = static_cast<at24_data *>(c->priv);
	if (!count)
		return 0;
	if (!at24_clip(at24, off, &count))
		return off < 0 ? -EINVAL : 0;

	return at24_in_pieces(static_cast<u8 *>(buf), off, count, [&](u8 *p, loff_t at, size_t n) {
		return at24_eeprom_read(at24, p, at, n < AT24_IO_LIMIT ? n : AT24_IO_LIMIT);
	});
}

static ssize_t at24_eeprom_write(at24_data *at24, const u8 *buf, loff_t off, size_t count)
{
	unsigned offset;
	i2c_client *client = at24_translate_offset(at24, off, &offset);

	if (count > at24->write_max)
		count = at24->write_max;
	// A page write wraps inside its page: it must end at the page's end.
	unsigned page = at24->chip.page_size;
	unsigned next_page = (offset / page + 1) * page;
	if (offset + count > next_page)
		count = next_page - offset;

	u16 n = 0;
	if (at24->chip.flags & AT24_FLAG_ADDR16)
		at24->writebuf[n++] = static_cast<u8>(offset >> 8);
	at24->writebuf[n++] = static_cast<u8>(offset);
	memcpy(&at24->writebuf[n], buf, count);

	i2c_msg msg = {.buf = at24->writebuf, .addr = client->addr, .flags = 0,
		       .len = static_cast<u16>(n + count)};
	int ret = at24_transfer(client, &msg, 1);
	return ret ? ret : static_cast<ssize_t>(count);
}

static ssize_t at24_cdev_write(struct cdev *c, const void *buf, size_t count, loff_t off,
			       unsigned long flags)
{
	auto *at24 = static_cast<at24_data *>(c->priv);
	if (!count)
		return 0;
	if (!at24_clip(at24, off, &count))
		return off < 0 ? -EINVAL : -ENOSPC;

	return at24_in_pieces(static_cast<const u8 *>(buf), off, count,
			      [&](const u8 *p, loff_t at, size_t n) { return at24_eeprom_write(at24, p, at, n); });
}

static bool is_power_of_2(unsigned long n)
{
	return n && !(n & (n - 1));
}

static int at24_probe(device_d *dev)
{
	i2c_client *client = to_i2c_client(dev);
	at24_platform_data chip;

	if (dev->platform_data) {
		chip = *static_cast<at24_platform_data *>(dev->platform_data);
	} else {
		unsigned long magic;
		int ret = dev_get_drvdata(dev, &magic);
		if (ret)
			return ret;
		chip.byte_len = 1u << (magic & at24_bitmask(AT24_SIZE_BYTELEN));
		chip.flags = static_cast<u8>(magic >> AT24_SIZE_BYTELEN);
		chip.page_size = 1;
	}

	if (!is_power_of_2(chip.byte_len))
		dev_printf(dev, "byte_len looks suspicious (no power of 2)!\n");
	if (!chip.page_size) {
		dev_printf(dev, "page_size must not be 0!\n");
		return -EINVAL;
	}
	if (!is_power_of_2(chip.page_size))
		dev_printf(dev, "page_size looks suspicious (no power of 2)!\n");

	unsigned num_addresses;
	if (chip.flags & AT24_FLAG_TAKE8ADDR) {
		num_addresses = 8;
	} else {
		u32 per_address = (chip.flags & AT24_FLAG_ADDR16) ? 65536 : 256;
		num_addresses = chip.byte_len / per_address + (chip.byte_len % per_address ? 1 : 0);
	}
	// A zero-byte chip still has the bus address it is bound to.
	if (!num_addresses)
		num_addresses = 1;

	auto *at24 = static_cast<at24_data *>(
		xzalloc(sizeof(at24_data) + num_addresses * sizeof(i2c_client *)));
	at24->chip = chip;
	at24->num_addresses = num_addresses;
	at24->cdev.name = asprintf("eeprom%d", dev->id);
	at24->cdev.size = chip.byte_len;
	at24->cdev.priv = at24;
	at24->cdev.dev = dev;
	at24->cdev.ops = &at24->fops;
	at24->fops.read = at24_cdev_read;
	at24->fops.lseek = dev_lseek_default;

	if (!(chip.flags & AT24_FLAG_READONLY)) {
		at24->write_max = chip.page_size < AT24_IO_LIMIT ? chip.page_size : AT24_IO_LIMIT;
		at24->fops.write = at24_cdev_write;
		at24->writebuf = static_cast<u8 *>(xmalloc(at24->write_max + 2));
	}

	at24->client[0] = client;
	for (unsigned i = 1; i < num_addresses; i++) {
		u16 addr = static_cast<u16>(client->addr + i);
		at24->client[i] = i2c_new_dummy(client->adapter, addr);
		if (!at24->client[i]) {
			dev_printf(dev, "address 0x%02x unavailable\n", addr);
			free(const_cast<char *>(at24->cdev.name));
			free(at24->writebuf);
			free(at24);
			return -EADDRINUSE;
		}
	}

	dev->priv = at24;
	(void)devfs_create(&at24->cdev);
	return 0;
}

constinit static driver_d at24_driver = {
	.name = "at24",
	.probe = at24_probe,
	.id_table = at24_ids,
};

int at24_init()
{
	return i2c_driver_register(&at24_driver);
}
device_initcall(at24_init);

} // namespace vexmoor
