// CRC-32 of IEEE 802.3, bit for bit as zlib computes it: reflected, polynomial
// 0xedb88320, the register inverted before and after. The table is built on
// first use.

#include "crc32.h"

namespace vexmoor {

namespace {

constexpr u32 CRC32_POLY = 0xedb88320;

constinit u32 crc_table[256];
constinit bool crc_table_ready = false;

void make_crc_table()
{
	for (u32 n = 0; n < 256; n++) {
		u32 c = n;
		for (int k = 0; k < 8; k++)
			c = (c & 1) ? CRC32_POLY ^ (c >> 1) : c >> 1;
		crc_table[n] = c;
	}
	crc_table_ready = true;
}

} // namespace

u32 crc32(u32 crc, const void *buf, size_t len)
{
	const unsigned char *p = static_cast<const unsigned char *>(buf);

	if (!crc_table_ready)
		make_crc_table();

	crc = ~crc;
	while (len--)
		crc = crc_table[(crc ^ *p++) & 0xff] ^ (crc >> 8);
	return ~crc;
}

} // namespace vexmoor
