// The block device cache over the test block device: byte reads and writes
// across block and chunk boundaries checked against the medium, the driver
// calls they cause, write-back on flush, close and eviction, a write-back
// that fails, devices of 1000 blocks and of many GiB, and block numbers out
// of range on either side.
#include <climits>

#include "block_fixture.h"
#include "cmd_runner.h"
#include "envfs.h"
#include "fs.h"

TEST_COMMAND(saveenv);

namespace {

using test::blk_call;
using test::block_test;
using test::test_disk;

std::vector<uint8_t> pattern(int64_t offset, size_t len)
{
	std::vector<uint8_t> v(len);
	for (size_t i = 0; i < len; i++) {
		uint64_t x = static_cast<uint64_t>(offset) + i;
		v[i] = static_cast<uint8_t>(x ^ (x >> 8) ^ (x >> 16) ^ 0x5a);
	}
	return v;
}

std::vector<uint8_t> read_dev(test_disk &d, int64_t offset, size_t len)
{
	std::vector<uint8_t> v(len, 0xee);
	EXPECT_EQ(vexmoor::cdev_read(&d.blk.cdev, v.data(), len, offset, 0),
		  static_cast<ssize_t>(len));
	return v;
}

TEST_F(block_test, registration_sets_geometry_and_size)
{
	test_disk &d = add_disk(1000);
	EXPECT_EQ(d.blk.rdbufsize, 128);
	EXPECT_EQ(d.blk.blkmask, 127);
	EXPECT_EQ(d.blk.cdev.size, 1000 * 512);
	EXPECT_EQ(vexmoor::cdev_by_name("disk0"), &d.blk.cdev);
	EXPECT_EQ(test::list_count(d.blk.idle_blocks), 8u);
	EXPECT_EQ(test::list_count(d.blk.buffered_blocks), 0u);
	struct vexmoor::stat s;
	ASSERT_EQ(vexmoor::stat("/dev/disk0", &s), 0);
	EXPECT_EQ(s.st_size, 1000 * 512);

	test_disk &big = add_disk(4096, 12, "disk1");
	EXPECT_EQ(big.blk.rdbufsize, 16) << "a chunk is 64 KiB whatever the block size";
}

TEST_F(block_test, one_byte_reads_a_whole_chunk_in_one_call)
{
	test_disk &d = add_disk(1000);
	d.set_medium(0, pattern(0, 1));
	EXPECT_EQ(read_dev(d, 0, 1), pattern(0, 1));
	EXPECT_EQ(d.reads, (std::vector<blk_call>{{0, 128}}));
	EXPECT_EQ(test::list_count(d.blk.idle_blocks), 7u);
	EXPECT_EQ(test::list_count(d.blk.buffered_blocks), 1u);
	// A second read of the same chunk is served from memory.
	EXPECT_EQ(read_dev(d, 70000 - 65536 - 1, 300), std::vector<uint8_t>(300, 0));
	EXPECT_EQ(d.reads.size(), 1u);
}

// Reads of every shape against the medium: the bytes must be the medium's,
// and the driver is asked for each chunk touched once.
TEST_F(block_test, reads_across_block_and_chunk_boundaries)
{
	struct read_case {
		int64_t offset;
		size_t len;
		std::vector<blk_call> calls;
	} cases[] = {
		{0, 512, {{0, 128}}},
		{100, 50, {{0, 128}}},
		{500, 30, {{0, 128}}},
		{512 * 127 + 10, 600, {{0, 128}, {128, 128}}},
		{65536 - 1, 2, {{0, 128}, {128, 128}}},
		{1024, 65536 * 2, {{0, 128}, {128, 128}, {256, 128}}},
		{65536 * 3 + 7, 65536 * 2 + 1000, {{384, 128}, {512, 128}, {640, 128}}},
		{512 * 999, 512, {{896, 104}}},
		{512 * 1000 - 1, 1, {{896, 104}}},
	};
	for (const read_case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.len << " at " << c.offset);
		test_disk &d = add_disk(1000);
		d.set_medium(0, pattern(0, 1000 * 512));
		EXPECT_EQ(read_dev(d, c.offset, c.len), pattern(c.offset, c.len));
		EXPECT_EQ(d.reads, c.calls);
		EXPECT_TRUE(d.writes.empty());
		ASSERT_EQ(vexmoor::blockdevice_unregister(&d.blk), 0);
		EXPECT_TRUE(d.writes.empty()) << "clean chunks are not written back";
	}
}

TEST_F(block_test, writes_across_boundaries_reach_the_medium_on_flush)
{
	struct write_case {
		int64_t offset;
		size_t len;
		std::vector<blk_call> written;
	} cases[] = {
		{510, 10, {{0, 128}}},
		{0, 512, {{0, 128}}},
		{65536 - 3, 6, {{128, 128}, {0, 128}}},
		{512 * 3, 512 * 200, {{128, 128}, {0, 128}}},
		{1000, 65536 * 2, {{256, 128}, {128, 128}, {0, 128}}},
		{512 * 1000 - 5, 5, {{896, 104}}},
	};
	for (const write_case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.len << " at " << c.offset);
		test_disk &d = add_disk(1000);
		std::vector<uint8_t> before = pattern(0, 1000 * 512);
		d.set_medium(0, before);
		std::vector<uint8_t> data(c.len);
		for (size_t i = 0; i < c.len; i++)
			data[i] = static_cast<uint8_t>(~before[c.offset + i]);

		ASSERT_EQ(vexmoor::cdev_write(&d.blk.cdev, data.data(), c.len, c.offset, 0),
			  static_cast<ssize_t>(c.len));
		EXPECT_TRUE(d.writes.empty()) << "nothing reaches the medium before the flush";
		EXPECT_EQ(read_dev(d, c.offset, c.len), data) << "the cache holds the new bytes";
		EXPECT_EQ(d.medium(0, 1000 * 512), before);

		ASSERT_EQ(vexmoor::cdev_flush(&d.blk.cdev), 0);
		EXPECT_EQ(d.writes, c.written) << "the dirty chunks, most recently used first";
		std::vector<uint8_t> after = before;
		std::copy(data.begin(), data.end(), after.begin() + c.offset);
		EXPECT_EQ(d.medium(0, 1000 * 512), after) << "only the bytes written change";

		ASSERT_EQ(vexmoor::cdev_flush(&d.blk.cdev), 0);
		EXPECT_EQ(d.writes, c.written) << "flushed chunks are clean";
		ASSERT_EQ(vexmoor::blockdevice_unregister(&d.blk), 0);
	}
}

TEST_F(block_test, closing_a_descriptor_writes_back)
{
	test_disk &d = add_disk(1000);
	int fd = vexmoor::open("/dev/disk0", O_RDWR);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(vexmoor::lseek(fd, 510, SEEK_SET), 510);
	ASSERT_EQ(vexmoor::write(fd, "0123456789", 10), 10);
	EXPECT_TRUE(d.writes.empty());
	ASSERT_EQ(vexmoor::close(fd), 0);
	EXPECT_EQ(d.writes, (std::vector<blk_call>{{0, 128}}));
	auto m = d.medium(508, 14);
	EXPECT_EQ(std::string(m.begin(), m.end()), std::string("\0\0" "0123456789\0\0", 14));

	// The same through a partition: one cache for the whole device.
	ASSERT_EQ(vexmoor::devfs_add_partition("disk0", 65536, 65536, 0, "disk0.p"), 0);
	fd = vexmoor::open("/dev/disk0.p", O_RDWR);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(vexmoor::write(fd, "ab", 2), 2);
	ASSERT_EQ(vexmoor::close(fd), 0);
	EXPECT_EQ(d.writes, (std::vector<blk_call>{{0, 128}, {128, 128}}));
	EXPECT_EQ(d.medium(65536, 2), (std::vector<uint8_t>{'a', 'b'}));
}

TEST_F(block_test, ninth_chunk_evicts_the_least_recently_used)
{
	test_disk &d = add_disk(2048);
	d.set_medium(0, pattern(0, 2048 * 512));
	for (int i = 0; i < 8; i++)
		read_dev(d, i * 65536, 1);
	// Chunk 0 is used again, so chunk 1 is now the least recently used.
	read_dev(d, 10, 1);
	EXPECT_EQ(d.reads.size(), 8u);
	EXPECT_EQ(read_dev(d, 8 * 65536 + 5, 3), pattern(8 * 65536 + 5, 3));
	EXPECT_EQ(d.reads.back(), (blk_call{1024, 128}));
	EXPECT_EQ(test::list_count(d.blk.buffered_blocks), 8u);
	read_dev(d, 0, 1);
	EXPECT_EQ(d.reads.size(), 9u) << "chunk 0 stayed";
	EXPECT_EQ(read_dev(d, 65536, 1), pattern(65536, 1));
	EXPECT_EQ(d.reads.size(), 10u) << "chunk 1 was evicted and is read again";
	EXPECT_EQ(d.reads.back(), (blk_call{128, 128}));
	EXPECT_TRUE(d.writes.empty());
}

// A reader that keeps its blocks itself (CDEV_READ_NOFILL): whole blocks
// no chunk holds come straight from the medium, runs of them in one call,
// and no chunk is filled or evicted; blocks a chunk holds come from it,
// unwritten changes included.
TEST_F(block_test, nofill_reads_leave_the_chunks_alone)
{
	test_disk &d = add_disk(2048);
	d.set_medium(0, pattern(0, 2048 * 512));
	std::vector<uint8_t> buf(4096);
	EXPECT_EQ(vexmoor::cdev_read(&d.blk.cdev, buf.data(), 4096, 300 * 512, vexmoor::CDEV_READ_NOFILL), 4096);
	EXPECT_EQ(buf, pattern(300 * 512, 4096));
	EXPECT_EQ(d.reads, (std::vector<blk_call>{{300, 8}}));
	EXPECT_EQ(test::list_count(d.blk.buffered_blocks), 0u);

	// Block 130 is changed in its chunk (128 to 255) and not written yet.
	ASSERT_EQ(vexmoor::cdev_write(&d.blk.cdev, "new", 3, 130 * 512, 0), 3);
	d.reads.clear();
	EXPECT_EQ(vexmoor::cdev_read(&d.blk.cdev, buf.data(), 4096, 124 * 512, vexmoor::CDEV_READ_NOFILL), 4096);
	std::vector<uint8_t> want = pattern(124 * 512, 4096);
	memcpy(want.data() + 6 * 512, "new", 3);
	EXPECT_EQ(buf, want);
	EXPECT_EQ(d.reads, (std::vector<blk_call>{{124, 4}})) << "blocks 128 on are the chunk's";
	EXPECT_EQ(test::list_count(d.blk.buffered_blocks), 1u);

	// Not whole blocks: read as always, through a chunk.
	d.reads.clear();
	EXPECT_EQ(vexmoor::cdev_read(&d.blk.cdev, buf.data(), 100, 1000 * 512 + 7, vexmoor::CDEV_READ_NOFILL), 100);
	EXPECT_EQ(d.reads, (std::vector<blk_call>{{896, 128}}));
	// Past the device's end.
	EXPECT_EQ(vexmoor::cdev_read(&d.blk.cdev, buf.data(), 1024, 2047 * 512, vexmoor::CDEV_READ_NOFILL), -ENXIO);
	EXPECT_TRUE(d.writes.empty());
}

TEST_F(block_test, evicting_a_dirty_chunk_writes_it_back_first)
{
	test_disk &d = add_disk(2048);
	ASSERT_EQ(vexmoor::cdev_write(&d.blk.cdev, "x", 1, 100, 0), 1);
	for (int i = 1; i < 8; i++)
		read_dev(d, i * 65536, 1);
	EXPECT_TRUE(d.writes.empty());
	read_dev(d, 8 * 65536, 1);
	EXPECT_EQ(d.writes, (std::vector<blk_call>{{0, 128}}));
	EXPECT_EQ(d.medium(100, 1), std::vector<uint8_t>{'x'});
}

TEST_F(block_test, failing_read_returns_the_chunk_to_the_idle_list)
{
	test_disk &d = add_disk(1000);
	d.set_medium(0, pattern(0, 1000 * 512));
	d.fail_reads = true;
	char c;
	EXPECT_EQ(vexmoor::cdev_read(&d.blk.cdev, &c, 1, 0, 0), -EIO);
	EXPECT_EQ(test::list_count(d.blk.buffered_blocks), 0u);
	EXPECT_EQ(test::list_count(d.blk.idle_blocks), 8u);
	EXPECT_EQ(vexmoor::cdev_write(&d.blk.cdev, "x", 1, 3, 0), -EIO);
	d.fail_reads = false;
	EXPECT_EQ(read_dev(d, 0, 10), pattern(0, 10)) << "nothing failed was kept as data";
}

// A write-back that fails keeps the data: the chunk stays dirty, the error
// is reported, and a later write-back puts the data on the medium.
TEST_F(block_test, failing_write_back_keeps_the_chunk_dirty)
{
	test_disk &d = add_disk(1000);
	ASSERT_EQ(vexmoor::cdev_write(&d.blk.cdev, "abc", 3, 600, 0), 3);
	d.fail_writes = true;
	EXPECT_EQ(vexmoor::cdev_flush(&d.blk.cdev), -EIO);
	EXPECT_EQ(vexmoor::cdev_flush(&d.blk.cdev), -EIO) << "still dirty, tried again";
	EXPECT_EQ(d.writes.size(), 2u);
	EXPECT_EQ(d.medium(600, 3), std::vector<uint8_t>(3, 0));

	// Through a descriptor: the close reports it, and the descriptor and
	// the device's open count are gone all the same.
	int fd = vexmoor::open("/dev/disk0", O_RDWR);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(vexmoor::close(fd), -EIO);
	EXPECT_EQ(vexmoor::errno_value, EIO);
	EXPECT_EQ(d.blk.cdev.open, 0);

	d.fail_writes = false;
	EXPECT_EQ(vexmoor::cdev_flush(&d.blk.cdev), 0);
	EXPECT_EQ(d.medium(600, 3), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(block_test, failing_write_back_on_eviction_keeps_the_chunk)
{
	test_disk &d = add_disk(2048);
	ASSERT_EQ(vexmoor::cdev_write(&d.blk.cdev, "x", 1, 0, 0), 1);
	for (int i = 1; i < 8; i++)
		read_dev(d, i * 65536, 1);
	d.fail_writes = true;
	char c;
	EXPECT_EQ(vexmoor::cdev_read(&d.blk.cdev, &c, 1, 8 * 65536, 0), -EIO);
	EXPECT_EQ(test::list_count(d.blk.buffered_blocks), 8u);
	EXPECT_EQ(read_dev(d, 0, 1), std::vector<uint8_t>{'x'}) << "the data is still cached";
	d.fail_writes = false;
	// Chunk 0 is the most recently used now; chunk 1 is evicted.
	read_dev(d, 8 * 65536, 1);
	EXPECT_EQ(vexmoor::cdev_flush(&d.blk.cdev), 0);
	EXPECT_EQ(d.medium(0, 1), std::vector<uint8_t>{'x'});
}

// A medium changed in place: what the chunks held is forgotten (written
// back first), the next read comes from the new medium, and a device in use
// or a write-back that fails leaves the cache as it is.
TEST_F(block_test, forgetting_the_cache_reads_the_changed_medium)
{
	test_disk &d = add_disk(2048);
	d.set_medium(0, pattern(0, 4));
	EXPECT_EQ(read_dev(d, 0, 4), pattern(0, 4));
	read_dev(d, 65536, 1);
	d.set_medium(0, pattern(7, 4));
	EXPECT_EQ(read_dev(d, 0, 4), pattern(0, 4)) << "served from the chunk";

	int fd = vexmoor::open("/dev/disk0", O_RDONLY);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(vexmoor::blockdevice_forget(&d.blk), -EBUSY);
	EXPECT_EQ(test::list_count(d.blk.buffered_blocks), 2u);
	ASSERT_EQ(vexmoor::close(fd), 0);

	ASSERT_EQ(vexmoor::cdev_write(&d.blk.cdev, "w", 1, 65536 + 9, 0), 1);
	d.fail_writes = true;
	EXPECT_EQ(vexmoor::blockdevice_forget(&d.blk), -EIO);
	EXPECT_EQ(test::list_count(d.blk.buffered_blocks), 2u) << "the unwritten data stays";
	d.fail_writes = false;

	const size_t reads = d.reads.size();
	EXPECT_EQ(vexmoor::blockdevice_forget(&d.blk), 0);
	EXPECT_EQ(d.medium(65536 + 9, 1), std::vector<uint8_t>{'w'}) << "written back first";
	EXPECT_EQ(test::list_count(d.blk.buffered_blocks), 0u);
	EXPECT_EQ(test::list_count(d.blk.idle_blocks), 8u);
	EXPECT_EQ(read_dev(d, 0, 4), pattern(7, 4));
	EXPECT_EQ(d.reads.size(), reads + 1);
}

// saveenv onto a card whose writes fail must fail, not report success.
TEST_F(block_test, saveenv_onto_a_failing_device_fails)
{
	test_disk &d = add_disk(2048);
	ASSERT_EQ(vexmoor::devfs_add_partition("disk0", 65536, 131072, vexmoor::CDEV_FIXED, "env0"), 0);
	ASSERT_EQ(vexmoor::mkdir("/env", 0), 0);
	write_string("/env/config", "echo hello\n");

	d.fail_writes = true;
	test::capture_start();
	// The command says what failed and fails with 1, not a negative number
	// the shell would show as "command not found".
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_saveenv, {"saveenv", "/dev/env0", "/env"}), 1);
	EXPECT_NE(test::captured().find("saveenv failed\n"), std::string::npos) << test::captured();
	EXPECT_NE(test::captured().find(": I/O error\n"), std::string::npos) << test::captured();

	d.fail_writes = false;
	test::capture_start();
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_saveenv, {"saveenv", "/dev/env0", "/env"}), 0)
		<< test::captured();
	// What is on the medium, through a device with a cache of its own.
	test_disk &again = add_disk(2048, 9, "disk1");
	again.blocks = d.blocks;
	ASSERT_EQ(vexmoor::devfs_add_partition("disk1", 65536, 131072, 0, "env1"), 0);
	ASSERT_EQ(vexmoor::mkdir("/loaded", 0), 0);
	ASSERT_EQ(vexmoor::envfs_load("/dev/env1", "/loaded", 0), 0);
	EXPECT_EQ(read_string("/loaded/config"), "echo hello\n");
}

TEST_F(block_test, device_of_1000_blocks_ends_in_a_short_chunk)
{
	test_disk &d = add_disk(1000);
	uint8_t last[512];
	ASSERT_EQ(vexmoor::block_read(&d.blk, last, 999, 1), 0);
	EXPECT_EQ(d.reads, (std::vector<blk_call>{{896, 104}}));
	memset(last, 0xa5, sizeof(last));
	ASSERT_EQ(vexmoor::block_write(&d.blk, last, 999, 1), 0);
	ASSERT_EQ(vexmoor::cdev_flush(&d.blk.cdev), 0);
	EXPECT_EQ(d.writes, (std::vector<blk_call>{{896, 104}}));
	EXPECT_EQ(d.medium(999 * 512, 512), std::vector<uint8_t>(512, 0xa5));
}

// Byte offsets and block numbers past 4 GiB and up to the largest device;
// only the blocks touched are backed.
TEST_F(block_test, devices_of_many_gib)
{
	struct big_case {
		int num_blocks;
		int64_t offset;
		blk_call chunk;
	} cases[] = {
		{16 << 21, (5ll << 30) + 100, {10485760, 128}},
		{16 << 21, (16ll << 30) - 3, {33554304, 128}},
		{INT_MAX, (int64_t{INT_MAX} << 9) - 2, {INT_MAX & ~127, 127}},
		{INT_MAX, 4ll << 30, {8388608, 128}},
	};
	for (const big_case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.offset);
		test_disk &d = add_disk(c.num_blocks);
		EXPECT_EQ(d.blk.cdev.size, int64_t{c.num_blocks} << 9);
		int fd = vexmoor::open("/dev/disk0", O_RDWR);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(vexmoor::lseek(fd, c.offset, SEEK_SET), c.offset);
		ASSERT_EQ(vexmoor::write(fd, "ok", 2), 2);
		ASSERT_EQ(vexmoor::close(fd), 0);
		EXPECT_EQ(d.reads, std::vector<blk_call>{c.chunk});
		EXPECT_EQ(d.writes, std::vector<blk_call>{c.chunk});
		EXPECT_EQ(d.medium(c.offset, 2), (std::vector<uint8_t>{'o', 'k'}));
		EXPECT_EQ(d.medium(c.offset & 0xffffffff, 2), std::vector<uint8_t>(2, 0))
			<< "nothing landed at the offset cut to 32 bits";
		ASSERT_EQ(vexmoor::blockdevice_unregister(&d.blk), 0);
	}
}

TEST_F(block_test, block_numbers_out_of_range)
{
	test_disk &d = add_disk(1000);
	uint8_t buf[1024] = {};
	struct range_case {
		int block, num;
		int read_result, write_result;
	} cases[] = {
		{1000, 1, -ENXIO, -EINVAL},
		{-1, 1, -ENXIO, -EINVAL},
		{INT_MIN, 1, -ENXIO, -EINVAL},
		{999, 2, -ENXIO, -EINVAL},
		{0, -1, -ENXIO, -EINVAL},
		{INT_MAX, 1, -ENXIO, -EINVAL},
		{998, 2, 0, 0},
	};
	for (const range_case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.num << " at " << c.block);
		EXPECT_EQ(vexmoor::block_read(&d.blk, buf, c.block, c.num), c.read_result);
		EXPECT_EQ(vexmoor::block_write(&d.blk, buf, c.block, c.num), c.write_result);
	}
	// The byte calls of the device itself, which no file layer clips.
	EXPECT_EQ(vexmoor::cdev_read(&d.blk.cdev, buf, 1, 512000, 0), -ENXIO);
	EXPECT_EQ(vexmoor::cdev_read(&d.blk.cdev, buf, 1, -1, 0), -ENXIO);
	EXPECT_EQ(vexmoor::cdev_read(&d.blk.cdev, buf, 2, 511999, 0), -ENXIO)
		<< "the part within the device was copied, the rest is an error";
	EXPECT_EQ(vexmoor::cdev_write(&d.blk.cdev, buf, 1, 512000, 0), -ENXIO);
	EXPECT_EQ(vexmoor::cdev_write(&d.blk.cdev, buf, 1, -512, 0), -EINVAL);
	EXPECT_EQ(vexmoor::cdev_read(&d.blk.cdev, buf, 1, INT64_MAX, 0), -ENXIO);
	for (const test::blk_call &call : d.reads)
		EXPECT_TRUE(test::call_in_range(&d.blk, call.block, call.num_blocks));
}

TEST_F(block_test, unregistering_removes_the_device_and_its_partitions)
{
	test_disk &d = add_disk(1000);
	ASSERT_EQ(vexmoor::devfs_add_partition("disk0", 0, 4096, 0, "disk0.0"), 0);
	ASSERT_EQ(vexmoor::devfs_add_partition("disk0.0", 0, 512, vexmoor::CDEV_FIXED, "env0"), 0);
	ASSERT_EQ(vexmoor::cdev_write(&d.blk.cdev, "z", 1, 0, 0), 1);

	int fd = vexmoor::open("/dev/env0", O_RDONLY);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(vexmoor::blockdevice_unregister(&d.blk), -EBUSY) << "open through a partition";
	EXPECT_NE(vexmoor::cdev_by_name("env0"), nullptr);
	ASSERT_EQ(vexmoor::close(fd), 0);

	EXPECT_EQ(vexmoor::blockdevice_unregister(&d.blk), 0);
	EXPECT_EQ(d.medium(0, 1), std::vector<uint8_t>{'z'}) << "written back on the way out";
	for (const char *name : {"disk0", "disk0.0", "env0"})
		EXPECT_EQ(vexmoor::cdev_by_name(name), nullptr) << name;
}

} // namespace
