// The memory devices and the stream devices through the file calls: names
// and sizes as the start-up makes them, the access width of the open flags,
// reads and writes cut at the end of the memory, the read-only built-in
// environment, mapping, and /dev/null, /dev/zero and /dev/full.
#include <cstring>

#include "envfs.h"
#include "memcmd_fixture.h"

namespace {

using test::mem_test;

// SetUp has put the devices back into /dev before this runs. The memory devices report their
// length; the stream devices report 0, although reads and writes on them are not cut at that size.
TEST_F(mem_test, devices_of_the_start_up_with_their_sizes)
{
	struct {
		const char *path;
		long long size;
		unsigned mode;
	} const cases[] = {
		{"/dev/mem", 0xffffffffll, 0x2180},
		{"/dev/tbank0", static_cast<long long>(test::tbank_size), 0x2180},
		{"/dev/defaultenv", static_cast<long long>(vexmoor::default_environment_size), 0x2180},
		{"/dev/null", 0, 0x2080},
		{"/dev/zero", 0, 0x2100},
		{"/dev/full", 0, 0x2100},
	};
	for (const auto &c : cases) {
		struct vexmoor::stat s;
		// A path that cannot be looked up ends the test, because s would hold no result for the
		// two checks below.
		ASSERT_EQ(vexmoor::stat(c.path, &s), 0) << c.path;
		EXPECT_EQ(s.st_size, c.size) << c.path;
		EXPECT_EQ(s.st_mode, c.mode) << c.path;
	}
	// The stream devices are made in the order null, full, zero.
	std::vector<std::string> names = list("/dev");
	// Gives the index of a name in the listing. A missing name would give names.size(), but the
	// stat calls above have already shown that all three exist, so the comparisons are about order
	// alone.
	auto at = [&](const char *n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
	EXPECT_LT(at("null"), at("full"));
	EXPECT_LT(at("full"), at("zero"));
}

// memdevs() adds the bank before it calls mem_init(), so the device exists before its driver does.
// The file can be there only if the driver also takes up devices that were waiting for it.
TEST_F(mem_test, a_bank_registered_before_the_driver_gets_its_file)
{
	// SetUp fills tmem but not tbank, so the test writes its own pattern, 0xa0 up to 0xdf, through
	// the host pointer and reads it back through the file.
	for (size_t i = 0; i < 64; i++)
		tbank[i] = static_cast<unsigned char>(0xa0 + i);
	int fd = vexmoor::open("/dev/tbank0", O_RDONLY);
	ASSERT_GE(fd, 0);
	unsigned char buf[64];
	EXPECT_EQ(vexmoor::read(fd, buf, sizeof(buf)), 64);
	EXPECT_EQ(memcmp(buf, tbank, 64), 0);
	EXPECT_EQ(vexmoor::close(fd), 0);
}

// One row serves both directions: the read test and the write test below run the same table.
struct width_case {
	int width;
	size_t count;
	// The count rounded down to a multiple of the width: 7 bytes in 32-bit units give 4, and 3
	// give 0. It must stay below 16, because the tests look at the byte at this index in 16-byte
	// areas.
	size_t copied;
};

// Only whole units of the width are copied; without a width everything is.
// The count reported is the one asked for, cut at the end of the memory.
const width_case width_cases[] = {
	{0, 7, 7},
	{O_WIDTH_8, 7, 7},
	{O_WIDTH_16, 7, 6},
	{O_WIDTH_16, 1, 0},
	{O_WIDTH_32, 7, 4},
	{O_WIDTH_32, 8, 8},
	{O_WIDTH_32, 3, 0},
};

// Each case opens the file anew, since the width is a flag of the open call and not of the single
// read.
TEST_F(mem_test, reads_copy_whole_units_of_the_width)
{
	for (const width_case &c : width_cases) {
		int fd = vexmoor::open("/dev/tmem", O_RDONLY | c.width);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(vexmoor::lseek(fd, 0x100, SEEK_SET), 0x100);
		unsigned char buf[16];
		// The marker 0xee shows where storing stopped. The bytes of tmem from 0x100 on are 3, 10,
		// 17 and so on, none of them 0xee in the range used, so one unit too many would change the
		// marker.
		memset(buf, 0xee, sizeof(buf));
		// The result is the count and not the bytes stored: 7 asked for in 16-bit units stores 6
		// and still returns 7.
		EXPECT_EQ(vexmoor::read(fd, buf, c.count), static_cast<ssize_t>(c.count));
		EXPECT_EQ(memcmp(buf, tmem + 0x100, c.copied), 0) << c.width;
		EXPECT_EQ(buf[c.copied], 0xee) << "beyond the units nothing is stored: " << c.width;
		EXPECT_EQ(vexmoor::close(fd), 0);
	}
}

TEST_F(mem_test, writes_copy_whole_units_of_the_width)
{
	for (const width_case &c : width_cases) {
		// The cases write to the same place, so the bytes of the case before must go, or they
		// would look like a write beyond the units.
		memset(tmem + 0x200, 0, 16);
		int fd = vexmoor::open("/dev/tmem", O_WRONLY | c.width);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(vexmoor::lseek(fd, 0x200, SEEK_SET), 0x200);
		// No byte is zero, so any byte written past the whole units shows up against the cleared
		// memory.
		const unsigned char data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
		EXPECT_EQ(vexmoor::write(fd, data, c.count), static_cast<ssize_t>(c.count));
		EXPECT_EQ(memcmp(tmem + 0x200, data, c.copied), 0) << c.width;
		EXPECT_EQ(tmem[0x200 + c.copied], 0) << "beyond the units nothing is written: " << c.width;
		EXPECT_EQ(vexmoor::close(fd), 0);
	}
}

TEST_F(mem_test, accesses_are_cut_at_the_end_of_the_memory)
{
	int fd = vexmoor::open("/dev/tmem", O_RDWR);
	ASSERT_GE(fd, 0);
	// Four bytes are left from here, so a read of 16 returns 4 and moves the position to the very
	// end, where the next read returns 0 and a write fails.
	ASSERT_EQ(vexmoor::lseek(fd, test::tmem_size - 4, SEEK_SET), static_cast<loff_t>(test::tmem_size - 4));
	unsigned char buf[16];
	EXPECT_EQ(vexmoor::read(fd, buf, sizeof(buf)), 4);
	EXPECT_EQ(memcmp(buf, tmem + test::tmem_size - 4, 4), 0);
	EXPECT_EQ(vexmoor::read(fd, buf, sizeof(buf)), 0);
	EXPECT_EQ(vexmoor::write(fd, buf, 1), -ENOSPC);
	EXPECT_EQ(vexmoor::lseek(fd, 1, SEEK_END), -1) << "no position past the end";
	EXPECT_EQ(vexmoor::close(fd), 0);

	// The direct calls see the operations without the file layer's cut.
	vexmoor::cdev *c = vexmoor::cdev_by_name("tmem");
	ASSERT_NE(c, nullptr);
	// From two bytes before the end, 16 asked for become 2: the device operation makes its own
	// cut.
	EXPECT_EQ(vexmoor::cdev_read(c, buf, 16, test::tmem_size - 2, 0), 2);
	EXPECT_EQ(vexmoor::cdev_read(c, buf, 16, test::tmem_size, 0), 0);
	// With an offset past the end, the size minus the offset is below zero; the result must be 0
	// and not a huge count from an unsigned wrap.
	EXPECT_EQ(vexmoor::cdev_read(c, buf, 16, test::tmem_size + 100, 0), 0);
	// The direct write returns 0 here, where the write through the file above gave -ENOSPC.
	EXPECT_EQ(vexmoor::cdev_write(c, buf, 16, test::tmem_size + 100, 0), 0);
}

TEST_F(mem_test, mapping_gives_the_memory_and_a_partition_its_part)
{
	int fd = vexmoor::open("/dev/tmem", O_RDONLY);
	ASSERT_GE(fd, 0);
	// The mapping is the address of the memory itself, not of a copy.
	EXPECT_EQ(vexmoor::memmap(fd, 0), tmem);
	EXPECT_EQ(vexmoor::close(fd), 0);

	ASSERT_EQ(vexmoor::devfs_add_partition("tmem", 0x1000, 0x100, 0, "tmem.p"), 0);
	fd = vexmoor::open("/dev/tmem.p", O_RDONLY);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(vexmoor::memmap(fd, 0), tmem + 0x1000);
	unsigned char buf[8];
	EXPECT_EQ(vexmoor::read(fd, buf, 8), 8);
	EXPECT_EQ(memcmp(buf, tmem + 0x1000, 8), 0);
	EXPECT_EQ(vexmoor::close(fd), 0);
	// TearDown takes only the devices in memdevs().cdevs out of /dev, so a partition made by a
	// test has to be deleted by that test.
	EXPECT_EQ(vexmoor::devfs_del_partition("tmem.p"), 0);
}

TEST_F(mem_test, the_default_environment_reads_as_the_built_in_image)
{
	size_t size = 0;
	// The buffer belongs to the caller and goes back through vexmoor::free below.
	void *buf = vexmoor::read_file("/dev/defaultenv", &size);
	ASSERT_NE(buf, nullptr);
	EXPECT_EQ(size, vexmoor::default_environment_size);
	EXPECT_EQ(memcmp(buf, vexmoor::default_environment, size), 0);
	vexmoor::free(buf);

	ASSERT_EQ(vexmoor::envfs_load("/dev/defaultenv", "/env", 0), 0);
	struct vexmoor::stat s;
	EXPECT_EQ(vexmoor::stat("/env/bin/init", &s), 0) << "the image unpacks from the device";
}

TEST_F(mem_test, the_default_environment_is_read_only)
{
	const unsigned char first = vexmoor::default_environment[0];
	// Opening for writing succeeds; the refusal comes from the write itself.
	int fd = vexmoor::open("/dev/defaultenv", O_WRONLY);
	ASSERT_GE(fd, 0);
	// The complement differs from the first byte in every bit, so a write that got through would
	// be seen in the last check.
	unsigned char zero = static_cast<unsigned char>(~first);
	EXPECT_EQ(vexmoor::write(fd, &zero, 1), -EPERM);
	EXPECT_EQ(vexmoor::close(fd), 0);

	vexmoor::cdev *c = vexmoor::cdev_by_name("defaultenv");
	ASSERT_NE(c, nullptr);
	EXPECT_TRUE(c->flags & vexmoor::CDEV_READONLY);
	EXPECT_EQ(vexmoor::default_environment[0], first);
}

TEST_F(mem_test, stream_devices)
{
	unsigned char buf[5000];

	int fd = vexmoor::open("/dev/zero", O_RDWR);
	ASSERT_GE(fd, 0);
	// The buffer is filled with another value first, so the zeros counted below must come from the
	// device.
	memset(buf, 0x55, sizeof(buf));
	EXPECT_EQ(vexmoor::lseek(fd, 0x123456789ll, SEEK_SET), 0x123456789ll) << "any position";
	EXPECT_EQ(vexmoor::read(fd, buf, sizeof(buf)), static_cast<ssize_t>(sizeof(buf)));
	EXPECT_EQ(std::count(buf, buf + sizeof(buf), 0x00), static_cast<long>(sizeof(buf)));
	EXPECT_EQ(vexmoor::write(fd, buf, 1), -ENOSYS);
	EXPECT_EQ(vexmoor::close(fd), 0);

	fd = vexmoor::open("/dev/full", O_RDWR);
	ASSERT_GE(fd, 0);
	// The buffer still holds the zeros from /dev/zero, so the 0xff bytes must come from this read.
	EXPECT_EQ(vexmoor::read(fd, buf, sizeof(buf)), static_cast<ssize_t>(sizeof(buf)));
	EXPECT_EQ(std::count(buf, buf + sizeof(buf), 0xff), static_cast<long>(sizeof(buf)));
	EXPECT_EQ(vexmoor::write(fd, buf, 1), -ENOSYS);
	EXPECT_EQ(vexmoor::close(fd), 0);

	fd = vexmoor::open("/dev/null", O_RDWR);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(vexmoor::write(fd, buf, sizeof(buf)), static_cast<ssize_t>(sizeof(buf)));
	// The position lies beyond 32 bits and far past the reported size of 0, yet the next write is
	// taken in full.
	EXPECT_EQ(vexmoor::lseek(fd, 0xffffffffffll, SEEK_SET), 0xffffffffffll);
	EXPECT_EQ(vexmoor::write(fd, buf, 3), 3);
	// Reading fails with -ENOSYS; it does not report an end of file with 0.
	EXPECT_EQ(vexmoor::read(fd, buf, 1), -ENOSYS);
	EXPECT_EQ(vexmoor::close(fd), 0);
}

TEST_F(mem_test, a_memory_device_goes_with_its_device)
{
	// Static, so that the memory outlives the device that points to it.
	static unsigned char spare[32];
	// This device is made after memdevs() collected its list, so TearDown does not know it and
	// never touches its cdev after it is gone.
	vexmoor::device_d *dev = vexmoor::add_generic_device(
		"mem", vexmoor::DEVICE_ID_AUTO, "spare", reinterpret_cast<vexmoor::resource_size_t>(spare),
		sizeof(spare), vexmoor::IORESOURCE_MEM, nullptr);
	ASSERT_NE(dev, nullptr);
	ASSERT_NE(vexmoor::cdev_by_name("spare"), nullptr);
	EXPECT_EQ(vexmoor::unregister_device(dev), 0);
	// Unregistering the device must take its cdev away too, or the name would still lead to it.
	EXPECT_EQ(vexmoor::cdev_by_name("spare"), nullptr);
}

} // namespace
