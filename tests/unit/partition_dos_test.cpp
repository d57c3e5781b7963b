// DOS partition tables made by sfdisk on image files: the partitions that
// the table parser registers (names, offsets, sizes) for primary, extended
// and logical entries, gaps, empty and missing tables, a GUID table through
// its protective record, entries that are bad, and the disk signature
// parameter read and written (checked with sfdisk --disk-id).
#include <cinttypes>
#include <random>

#include "block_fixture.h"
#include "param.h"

namespace {

using test::block_test;
using test::test_disk;

struct part {
	std::string name;
	int64_t offset;
	int64_t size;
	bool operator==(const part &) const = default;
};

std::ostream &operator<<(std::ostream &os, const part &p)
{
	return os << "{" << p.name << ", " << p.offset << ", " << p.size << "}";
}

std::vector<part> partitions_of(test_disk &d)
{
	std::vector<part> out;
	for (vexmoor::cdev &c : vexmoor::cdev_list)
		if ((c.flags & vexmoor::CDEV_PARTITION) && c.priv == &d.blk)
			out.push_back({c.name, c.offset, c.size});
	return out;
}

constexpr int64_t S = 512;

struct table_case {
	const char *what;
	std::string script;
	std::vector<part> parts;
};

TEST_F(block_test, dos_tables_made_by_sfdisk)
{
	const std::string head = "label: dos\nlabel-id: 0x12345678\n";
	const table_case cases[] = {
		{"three primaries",
		 head + "start=2048, size=2048, type=c\nstart=4096, size=4096, type=da\n"
			"start=8192, type=83\n",
		 {{"disk0.0", 2048 * S, 2048 * S},
		  {"disk0.1", 4096 * S, 4096 * S},
		  {"disk0.2", 8192 * S, 8192 * S}}},
		{"four primaries",
		 head + "start=2048, size=2048, type=c\nstart=4096, size=2048, type=83\n"
			"start=6144, size=2048, type=83\nstart=8192, size=8192, type=83\n",
		 {{"disk0.0", 2048 * S, 2048 * S},
		  {"disk0.1", 4096 * S, 2048 * S},
		  {"disk0.2", 6144 * S, 2048 * S},
		  {"disk0.3", 8192 * S, 8192 * S}}},
		{"extended and logical: the extended entry is a range, logicals are not read",
		 head + "start=2048, size=2048, type=c\nstart=4096, size=8192, type=5\n"
			"start=6144, size=1024, type=83\nstart=10240, size=1024, type=83\n"
			"start=12288, type=83\n",
		 {{"disk0.0", 2048 * S, 2048 * S},
		  {"disk0.1", 4096 * S, 8192 * S},
		  {"disk0.2", 12288 * S, 4096 * S}}},
		{"empty table", head, {}},
	};
	for (const table_case &c : cases) {
		SCOPED_TRACE(c.what);
		std::string img = make_image("8M", c.script);
		test_disk &d = load_image(img, 16384);
		test::capture_start();
		EXPECT_EQ(vexmoor::parse_partition_table(&d.blk), 0);
		EXPECT_EQ(test::captured(), "");
		EXPECT_EQ(partitions_of(d), c.parts);
		EXPECT_STREQ(vexmoor::dev_get_param(&d.dev, "nt_signature"), "12345678");
		EXPECT_TRUE(d.writes.empty()) << "parsing writes nothing";
		ASSERT_EQ(vexmoor::blockdevice_unregister(&d.blk), 0);
		EXPECT_EQ(vexmoor::get_param_by_name(&d.dev, "nt_signature"), nullptr);
	}
}

// Numbers are dense: an empty entry uses none up.
TEST_F(block_test, dos_table_with_gaps_numbers_densely)
{
	std::string img = make_image("8M", "label: dos\nstart=2048, size=2048\n"
					   "start=4096, size=2048\nstart=6144, size=2048\n"
					   "start=8192, size=2048\n");
	test::host("sfdisk -q --no-reread --no-tell-kernel --delete " + img + " 1 >/dev/null");
	test::host("sfdisk -q --no-reread --no-tell-kernel --delete " + img + " 3 >/dev/null");
	test_disk &d = load_image(img, 16384);
	ASSERT_EQ(vexmoor::parse_partition_table(&d.blk), 0);
	EXPECT_EQ(partitions_of(d), (std::vector<part>{{"disk0.0", 4096 * S, 2048 * S},
						       {"disk0.1", 8192 * S, 2048 * S}}));
	// Found partitions are not fixed: delpart may take them.
	EXPECT_EQ(vexmoor::devfs_del_partition("disk0.1"), 0);
}

TEST_F(block_test, no_table_and_unreadable_table)
{
	test_disk &blank = add_disk(16384, 9, "disk1");
	test::capture_start();
	EXPECT_EQ(vexmoor::parse_partition_table(&blank.blk), 0);
	EXPECT_EQ(test::captured(), "");
	EXPECT_TRUE(partitions_of(blank).empty());
	EXPECT_EQ(vexmoor::get_param_by_name(&blank.dev, "nt_signature"), nullptr);

	std::string img = make_image("8M", "label: dos\nstart=2048, type=83\n");
	test_disk &d = load_image(img, 16384);
	d.fail_reads = true;
	test::capture_start();
	EXPECT_EQ(vexmoor::parse_partition_table(&d.blk), -EIO);
	EXPECT_EQ(test::captured(), std::string(vexmoor::dev_name(&d.dev)) +
					    ": Cannot read MBR/partition table\n");
	EXPECT_TRUE(partitions_of(d).empty());
}

// A GUID table has no parser of its own: its protective record is read.
TEST_F(block_test, gpt_is_read_through_its_protective_record)
{
	std::string img = make_image("8M", "label: gpt\nstart=2048, size=2048\n");
	test_disk &d = load_image(img, 16384);
	ASSERT_EQ(vexmoor::parse_partition_table(&d.blk), 0);
	EXPECT_EQ(partitions_of(d), (std::vector<part>{{"disk0.0", 1 * S, 16383 * S}}));
}

void put_le32(test_disk &d, int64_t offset, uint32_t v)
{
	d.set_medium(offset, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
			      static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
}

// sfdisk writes only sound tables; the entries are spoilt afterwards, as a
// damaged or foreign card would have them. The image is 32 MiB, the device
// only its first 8 MiB.
TEST_F(block_test, dos_table_with_bad_entries)
{
	std::string img = make_image("32M", "label: dos\nstart=2048, size=2048\n"
					    "start=4096, size=4096\nstart=12288, size=8192\n"
					    "start=20480, size=2048\n");
	test_disk &d = load_image(img, 16384);
	const int64_t entry = 446;
	put_le32(d, entry + 16 + 8, 3072);	  // the second overlaps the first
	put_le32(d, entry + 48 + 8, 14336);	  // the fourth: inside the device,
	put_le32(d, entry + 48 + 12, 0);	  // but of size zero
	test::capture_start();
	ASSERT_EQ(vexmoor::parse_partition_table(&d.blk), 0);
	EXPECT_EQ(test::captured(), "") << "a partition beyond the device is left out silently";
	EXPECT_EQ(partitions_of(d), (std::vector<part>{{"disk0.0", 2048 * S, 2048 * S},
						       {"disk0.1", 3072 * S, 4096 * S},
						       {"disk0.3", 14336 * S, 0}}));

	// An entry whose start is 0 is empty, whatever its size says.
	ASSERT_EQ(vexmoor::blockdevice_unregister(&d.blk), 0);
	test_disk &d2 = load_image(img, 16384);
	put_le32(d2, entry + 8, 0);
	ASSERT_EQ(vexmoor::parse_partition_table(&d2.blk), 0);
	EXPECT_EQ(partitions_of(d2), (std::vector<part>{{"disk0.0", 4096 * S, 4096 * S}}));
}

// Start and size past 4 GiB on a card of 12 GiB.
TEST_F(block_test, dos_table_of_a_large_card)
{
	std::string img = make_image("12G", "label: dos\nstart=2048, size=8388608\n"
					    "start=8390656, size=16775168\n");
	test_disk &d = load_image(img, 12 << 21);
	ASSERT_EQ(vexmoor::parse_partition_table(&d.blk), 0);
	EXPECT_EQ(partitions_of(d), (std::vector<part>{{"disk0.0", 2048 * S, 8388608 * S},
						       {"disk0.1", 8390656 * S, 16775168 * S}}));
	int fd = vexmoor::open("/dev/disk0.1", O_RDWR);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(vexmoor::write(fd, "p1", 2), 2);
	ASSERT_EQ(vexmoor::close(fd), 0);
	EXPECT_EQ(d.medium(8390656 * S, 2), (std::vector<uint8_t>{'p', '1'}));
}

TEST_F(block_test, disk_signature_read_and_written)
{
	std::string img = make_image("8M", "label: dos\nlabel-id: 0x12345678\nstart=2048\n");
	test_disk &d = load_image(img, 16384);
	ASSERT_EQ(vexmoor::parse_partition_table(&d.blk), 0);
	EXPECT_STREQ(vexmoor::dev_get_param(&d.dev, "nt_signature"), "12345678");

	ASSERT_EQ(vexmoor::dev_set_param(&d.dev, "nt_signature", "0xcafef00d"), 0);
	EXPECT_EQ(d.medium(440, 4), (std::vector<uint8_t>{0x0d, 0xf0, 0xfe, 0xca}))
		<< "on the medium when the setter returns";
	EXPECT_STREQ(vexmoor::dev_get_param(&d.dev, "nt_signature"), "cafef00d");
	store_image(d, img, 1 << 20);
	EXPECT_EQ(test::host_output("sfdisk --disk-id " + img), "0xcafef00d\n");
	EXPECT_EQ(d.medium(446 + 8, 4), (std::vector<uint8_t>{0x00, 0x08, 0, 0}))
		<< "the table itself is untouched";

	// Written by another tool, read again through the cache's reader.
	test::host("sfdisk -q --no-reread --no-tell-kernel --disk-id " + img + " 0x0badcafe");
	ASSERT_EQ(vexmoor::blockdevice_unregister(&d.blk), 0);
	test_disk &d2 = load_image(img, 16384);
	ASSERT_EQ(vexmoor::parse_partition_table(&d2.blk), 0);
	EXPECT_STREQ(vexmoor::dev_get_param(&d2.dev, "nt_signature"), "0badcafe");

	// A card that cannot be written: the setter fails with the write-back's
	// error; a card that cannot be read: the getter fails.
	d2.fail_writes = true;
	EXPECT_EQ(vexmoor::dev_set_param(&d2.dev, "nt_signature", "1"), -EIO);
	d2.fail_writes = false;
	ASSERT_EQ(vexmoor::cdev_flush(&d2.blk.cdev), 0);
	for (int i = 0; i < 8; i++) {
		char c;
		ASSERT_EQ(vexmoor::cdev_read(&d2.blk.cdev, &c, 1, (i + 1) * 65536, 0), 1);
	}
	d2.fail_reads = true;
	EXPECT_EQ(vexmoor::dev_get_param(&d2.dev, "nt_signature"), nullptr);
	EXPECT_EQ(vexmoor::dev_set_param(&d2.dev, "nt_signature", "2"), -EIO);
}

// Random tables never crash the parser (run it under the sanitizers), and
// whatever they say, every partition registered lies within the device.
TEST_F(block_test, random_tables_stay_within_the_device)
{
	std::mt19937 rng(20410);
	size_t registered = 0;
	for (int round = 0; round < 200; round++) {
		const int num_blocks = 2 + static_cast<int>(rng() % 100000);
		test_disk &d = add_disk(num_blocks);
		std::vector<uint8_t> mbr(1024);
		for (uint8_t &b : mbr)
			b = static_cast<uint8_t>(rng());
		for (int i = 0; i < 4; i++) {
			// Mostly small numbers, so that some entries fit.
			uint32_t start = rng() % 3 ? rng() % (num_blocks + 10) : rng();
			uint32_t size = rng() % 3 ? rng() % (num_blocks + 10) : rng();
			for (int k = 0; k < 4; k++) {
				mbr[446 + 16 * i + 8 + k] = static_cast<uint8_t>(start >> (8 * k));
				mbr[446 + 16 * i + 12 + k] = static_cast<uint8_t>(size >> (8 * k));
			}
		}
		mbr[510] = 0x55;
		mbr[511] = 0xaa;
		d.set_medium(0, mbr);
		test::capture_start();
		ASSERT_EQ(vexmoor::parse_partition_table(&d.blk), 0);
		for (const part &p : partitions_of(d)) {
			registered++;
			EXPECT_GE(p.offset, 0) << p;
			EXPECT_GE(p.size, 0) << p;
			EXPECT_LE(p.offset + p.size, d.blk.cdev.size) << p;
		}
		ASSERT_EQ(vexmoor::blockdevice_unregister(&d.blk), 0);
	}
	EXPECT_GT(registered, 100u) << "the tables must also hold entries that fit";
}

} // namespace
