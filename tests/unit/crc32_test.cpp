// CRC-32 against zlib on random buffers of random lengths and alignments, and
// chained over pieces.
#include <gtest/gtest.h>

#include <random>
#include <vector>
#include <zlib.h>

#include "crc32.h"

namespace {

TEST(crc32, check_value)
{
	EXPECT_EQ(vexmoor::crc32(0, "123456789", 9), 0xcbf43926u);
}

TEST(crc32, empty_buffer_keeps_the_running_value)
{
	EXPECT_EQ(vexmoor::crc32(0, nullptr, 0), 0u);
	EXPECT_EQ(vexmoor::crc32(0xdeadbeef, "x", 0), 0xdeadbeefu);
}

TEST(crc32, matches_zlib_on_random_buffers)
{
	std::mt19937 rng(32);
	std::vector<unsigned char> buf(9000);
	for (auto &b : buf)
		b = static_cast<unsigned char>(rng());

	for (int round = 0; round < 300; round++) {
		size_t off = rng() % 8;
		size_t len = rng() % (buf.size() - off);
		const unsigned char *p = buf.data() + off;
		uLong want = ::crc32(0L, p, static_cast<uInt>(len));
		ASSERT_EQ(vexmoor::crc32(0, p, len), want) << "len " << len;

		// In pieces: each call continues from the previous result.
		vexmoor::u32 crc = 0;
		size_t done = 0;
		while (done < len) {
			size_t piece = std::min<size_t>(len - done, rng() % 700);
			crc = vexmoor::crc32(crc, p + done, piece);
			done += piece;
		}
		ASSERT_EQ(crc, want) << "chained, len " << len;

		// From a running value that is not 0.
		vexmoor::u32 seed = static_cast<vexmoor::u32>(rng());
		ASSERT_EQ(vexmoor::crc32(seed, p, len), ::crc32(seed, p, static_cast<uInt>(len)));
	}
}

} // namespace
