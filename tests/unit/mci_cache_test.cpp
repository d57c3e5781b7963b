// The block cache in front of a card, seen through the simulated card's
// counters: whole 64 KiB chunks in one command each, eviction of the least
// recently used chunk, and writes that reach the card only on flush, close
// or eviction.
#include <gtest/gtest.h>

#include "mci_fixture.h"
#include "sim/sdcard.h"

namespace {

constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t chunk = 65536;

class mci_cache : public test::ssp_slot {
protected:
	void SetUp() override
	{
		ssp_slot::SetUp();
		make_card(sim::sd_kind::sdhc, 16 * MiB);
		file_->put(0, test::pattern(2 * MiB, 11));
		plug();
		ASSERT_TRUE(card()->ready_for_use);
		start_ = card_->stats();
	}

	uint64_t reads() const { return card_->stats().per_command[18] - start_.per_command[18]; }
	uint64_t writes() const
	{
		return card_->stats().per_command[25] - start_.per_command[25] +
		       card_->stats().per_command[24] - start_.per_command[24];
	}
	uint64_t blocks_read() const { return card_->stats().blocks_read - start_.blocks_read; }
	uint64_t blocks_written() const { return card_->stats().blocks_written - start_.blocks_written; }

	uint8_t read_byte(uint64_t offset)
	{
		uint8_t b = 0;
		EXPECT_EQ(vexmoor::cdev_read(disk(), &b, 1, static_cast<vexmoor::loff_t>(offset), 0), 1);
		return b;
	}

	void write_byte(uint64_t offset, uint8_t b)
	{
		EXPECT_EQ(vexmoor::cdev_write(disk(), &b, 1, static_cast<vexmoor::loff_t>(offset), 0), 1);
	}

	sim::sd_stats start_{};
};

TEST_F(mci_cache, a_one_byte_read_is_one_command_of_128_blocks)
{
	EXPECT_EQ(read_byte(chunk * 3 + 77), test::pattern(2 * MiB, 11)[chunk * 3 + 77]);
	EXPECT_EQ(reads(), 1u);
	EXPECT_EQ(blocks_read(), 128u);
	EXPECT_EQ(card_->stats().per_command[17], start_.per_command[17]) << "no single-block reads";
	// The rest of the chunk comes from the cache.
	read_byte(chunk * 3);
	read_byte(chunk * 4 - 1);
	EXPECT_EQ(reads(), 1u);
}

TEST_F(mci_cache, the_least_recently_used_chunk_is_evicted)
{
	// The probe read the table's chunk 0: start from a known cache.
	for (uint64_t c = 1; c <= 8; c++)
		read_byte(c * chunk);          // chunks 1..8 fill the eight buffers
	EXPECT_EQ(reads(), 8u);
	read_byte(1 * chunk + 5);              // chunk 1 used again
	EXPECT_EQ(reads(), 8u);
	read_byte(9 * chunk);                  // evicts chunk 2, the least recently used
	EXPECT_EQ(reads(), 9u);
	read_byte(1 * chunk);
	EXPECT_EQ(reads(), 9u) << "chunk 1 was used more recently than chunk 2";
	read_byte(2 * chunk);
	EXPECT_EQ(reads(), 10u) << "chunk 2 had to go";
}

TEST_F(mci_cache, writes_reach_the_card_on_flush)
{
	write_byte(1000, 0xa5);
	write_byte(1001, 0x5a);
	EXPECT_EQ(writes(), 0u) << "written before a flush";
	EXPECT_NE(file_->bytes(1000, 2), (std::vector<uint8_t>{0xa5, 0x5a}));
	ASSERT_EQ(vexmoor::cdev_flush(disk()), 0);
	EXPECT_EQ(writes(), 1u);
	EXPECT_EQ(blocks_written(), 128u) << "the whole chunk in one command";
	EXPECT_EQ(card_->stats().per_command[25] - start_.per_command[25], 1u);
	EXPECT_EQ(file_->bytes(1000, 2), (std::vector<uint8_t>{0xa5, 0x5a}));
	ASSERT_EQ(vexmoor::cdev_flush(disk()), 0);
	EXPECT_EQ(writes(), 1u) << "a clean chunk is not written again";
}

TEST_F(mci_cache, writes_reach_the_card_on_close)
{
	vexmoor::cdev *c = vexmoor::cdev_open(card()->cdevname, 2);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(vexmoor::cdev_write(c, "xyz", 3, 5 * chunk + 3, 0), 3);
	EXPECT_EQ(writes(), 0u);
	EXPECT_EQ(vexmoor::cdev_close(c), 0);
	EXPECT_EQ(writes(), 1u);
	EXPECT_EQ(file_->bytes(5 * chunk + 3, 3), (std::vector<uint8_t>{'x', 'y', 'z'}));
}

TEST_F(mci_cache, a_dirty_chunk_is_written_back_when_it_is_evicted)
{
	write_byte(1 * chunk, 0x11);
	for (uint64_t c = 2; c <= 8; c++)
		read_byte(c * chunk);
	EXPECT_EQ(writes(), 0u);
	read_byte(9 * chunk); // chunk 1 is the least recently used
	EXPECT_EQ(writes(), 1u);
	EXPECT_EQ(file_->bytes(1 * chunk, 1), std::vector<uint8_t>{0x11});
	EXPECT_EQ(card_->stats().protocol_errors, 0u);
}

TEST_F(mci_cache, a_whole_chunk_written_goes_in_one_command)
{
	std::vector<uint8_t> data = test::pattern(chunk, 12);
	ASSERT_EQ(vexmoor::cdev_write(disk(), data.data(), data.size(), 6 * chunk, 0),
		  static_cast<ssize_t>(chunk));
	ASSERT_EQ(vexmoor::cdev_flush(disk()), 0);
	EXPECT_EQ(writes(), 1u);
	EXPECT_EQ(blocks_written(), 128u);
	EXPECT_EQ(file_->bytes(6 * chunk, chunk), data);
}

} // namespace
