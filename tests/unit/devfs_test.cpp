// Character devices and devfs: the registry, device files under /dev read,
// written and positioned through the file calls, partitions clipped to their
// range, the refusals that keep partitions consistent, and devinfo.
#include <cstring>

#include "command.h"
#include "console_capture.h"
#include "fs_fixture.h"
#include "stringlist.h"

// The command record is defined with the devinfo command itself. The devinfo test registers it by
// hand before running it.
extern "C" vexmoor::command __vexmoor_cmd_devinfo;

namespace {

using test::fs_test;

// A device over a host buffer. Every access is checked against the buffer,
// so that an access the layer should have cut fails the test.
struct mem_dev {
	// Backing store of the device. Its length is the bound that in_range() checks against.
	std::string bytes;
	// The -1 here and in the offsets means that no call has come yet, which keeps it apart from a
	// call with the value 0.
	int erased = -1;
	loff_t erase_offset = -1;
	int ioctl_request = 0;
	loff_t ioctl_offset = -1;
};

// The sign is tested first, because a negative offset cast to size_t would become huge. An access
// may end exactly at the end: with 0x2000 bytes, 0x100 at 0x1F00 passes and 0x100 at 0x1F01 does
// not.
bool in_range(vexmoor::cdev *c, size_t count, loff_t offset)
{
	auto *m = static_cast<mem_dev *>(c->priv);
	return offset >= 0 && static_cast<size_t>(offset) + count <= m->bytes.size();
}

// The offset counts from the start of the whole device, with a partition's own offset already
// added. EXPECT_TRUE records a failure but goes on, so the second check is needed to keep memcpy
// inside the buffer.
ssize_t mem_read(vexmoor::cdev *c, void *buf, size_t count, loff_t offset, unsigned long flags)
{
	EXPECT_TRUE(in_range(c, count, offset)) << count << " at " << offset;
	if (!in_range(c, count, offset))
		return -EIO;
	memcpy(buf, static_cast<mem_dev *>(c->priv)->bytes.data() + offset, count);
	return static_cast<ssize_t>(count);
}

ssize_t mem_write(vexmoor::cdev *c, const void *buf, size_t count, loff_t offset,
		  unsigned long flags)
{
	EXPECT_TRUE(in_range(c, count, offset)) << count << " at " << offset;
	if (!in_range(c, count, offset))
		return -EIO;
	memcpy(static_cast<mem_dev *>(c->priv)->bytes.data() + offset, buf, count);
	return static_cast<ssize_t>(count);
}

constexpr auto mem_lseek = vexmoor::dev_lseek_default;

// Records the request and leaves the bytes alone, so a test can see the count and offset that
// arrived after the layer's clipping.
int mem_erase(vexmoor::cdev *c, size_t count, loff_t offset)
{
	auto *m = static_cast<mem_dev *>(c->priv);
	m->erased = static_cast<int>(count);
	m->erase_offset = offset;
	return 0;
}

// What buf points to depends on the request, so an offset is copied out for MEMGETBADBLOCK alone.
// Every request succeeds here, which means that a refusal seen by a test comes from the layer
// above.
int mem_ioctl(vexmoor::cdev *c, int request, void *buf)
{
	auto *m = static_cast<mem_dev *>(c->priv);
	m->ioctl_request = request;
	if (request == vexmoor::MEMGETBADBLOCK)
		memcpy(&m->ioctl_offset, buf, sizeof(loff_t));
	return 0;
}

// Gives the start of the whole buffer. For a partition the caller's side has to add the offset, as
// the memmap check further down expects.
int mem_memmap(vexmoor::cdev *c, void **map, int flags)
{
	*map = static_cast<mem_dev *>(c->priv)->bytes.data();
	return 0;
}

// There is no protect, open, close or flush here. The tests rely on the missing protect to get
// -ENOSYS.
constexpr vexmoor::file_operations mem_ops = {
	.read = mem_read,
	.write = mem_write,
	.ioctl = mem_ioctl,
	.lseek = mem_lseek,
	.erase = mem_erase,
	.memmap = mem_memmap,
};

// A stream that yields a fixed number of bytes and then ends.
size_t stream_left;

// Ignores the offset and counts stream_left down, so a test must set it before reading. With 10000
// left, a caller asking for 4096 at a time gets 4096, 4096, 1808 and then 0.
ssize_t stream_read(vexmoor::cdev *c, void *buf, size_t count, loff_t offset, unsigned long flags)
{
	size_t n = count < stream_left ? count : stream_left;
	memset(buf, 'z', n);
	stream_left -= n;
	return static_cast<ssize_t>(n);
}

constexpr vexmoor::file_operations stream_ops = {
	.read = stream_read,
	.lseek = mem_lseek,
};

constexpr vexmoor::file_operations write_only_ops = {
	.write = mem_write,
};

class devfs_test : public fs_test {
protected:
	mem_dev mem;
	vexmoor::cdev disk{};
	// Records registered by the tests live as long as the fixture, which
	// removes them after the test.
	mem_dev wmem, cmem;
	vexmoor::cdev wo{}, stream{}, card{};

	void SetUp() override
	{
		fs_test::SetUp();
		// The i / 256 term makes the 256-byte blocks differ. Since 7 * 256 is a multiple of 256, i
		// * 7 alone would repeat in each block, and a read from offset 0 instead of 0x1000 would
		// go unnoticed.
		for (size_t i = 0; i < 0x2000; i++)
			mem.bytes.push_back(static_cast<char>(i * 7 + i / 256));
		disk.ops = &mem_ops;
		disk.priv = &mem;
		disk.name = "tdisk0";
		disk.size = 0x2000;
		add_cdev(&disk);
	}

	void TearDown() override
	{
		// Files are closed before the partitions are deleted, since deleting an open partition is
		// refused with -EBUSY. Descriptors below 3 are left alone.
		for (int fd = 3; fd < vexmoor::MAX_FILES; fd++)
			if (vexmoor::fd_to_file(fd))
				(void)vexmoor::close(fd); // left open by the test, which checks what it needs
		// Fixed partitions are skipped because devfs_del_partition() refuses them. A test that
		// makes one has to remove it itself.
		for (vexmoor::cdev &c : vexmoor::cdev_list)
			if ((c.flags & vexmoor::CDEV_PARTITION) && !(c.flags & vexmoor::CDEV_FIXED))
				(void)vexmoor::devfs_del_partition(c.name);
		fs_test::TearDown();
	}
};

TEST_F(devfs_test, PartitionRangesAreChecked)
{
	// 0x1000 + 0x1000 is exactly the disk's size of 0x2000 and is accepted. One byte more, in the
	// next line, is not.
	EXPECT_EQ(vexmoor::devfs_add_partition("tdisk0", 0x1000, 0x1000, 0, "p"), 0);
	EXPECT_EQ(vexmoor::devfs_add_partition("tdisk0", 0x1000, 0x1001, 0, "q"), -EINVAL);
	EXPECT_EQ(vexmoor::devfs_add_partition("tdisk0", 0, 0x10, 0, "p"), -EEXIST);
	EXPECT_EQ(vexmoor::devfs_add_partition("nodisk", 0, 0x10, 0, "r"), -ENOENT);
	EXPECT_EQ(vexmoor::devfs_add_partition("tdisk0", -1, 0x10, 0, "r"), -EINVAL);
	// The sum of offset and size would overflow a signed 64-bit value, so the range check must
	// refuse this without relying on a wrapped result.
	EXPECT_EQ(vexmoor::devfs_add_partition("tdisk0", INT64_MAX, INT64_MAX, 0, "r"), -EINVAL);
	vexmoor::cdev *p = vexmoor::cdev_by_name("p");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->offset, 0x1000);
	EXPECT_EQ(p->flags, vexmoor::CDEV_PARTITION);
	// A partition of a partition adds the offsets up.
	EXPECT_EQ(vexmoor::devfs_add_partition("p", 0x100, 0x10, 0, "pp"), 0);
	EXPECT_EQ(vexmoor::cdev_by_name("pp")->offset, 0x1100);
	// Entries appear in the order they were registered, and the refused "q" and "r" have left
	// nothing behind.
	EXPECT_EQ(list("/dev"), (std::vector<std::string>{"tdisk0", "p", "pp"}));
}

TEST_F(devfs_test, PartitionFileReadsAndWritesItsOwnRange)
{
	ASSERT_EQ(vexmoor::devfs_add_partition("tdisk0", 0x1000, 0x1000, 0, "p"), 0);
	int fd = vexmoor::open("/dev/p", O_RDWR);
	ASSERT_GE(fd, 3);
	char buf[16];
	ASSERT_EQ(vexmoor::read(fd, buf, 16), 16);
	EXPECT_EQ(std::string(buf, 16), mem.bytes.substr(0x1000, 16));

	std::string before = mem.bytes;
	std::string hundred(100, 'W');
	// Position 0xFF0 of the partition is 0x1FF0 on the disk, with 16 bytes left before the end.
	// The first write of 100 is therefore cut to 16, and the next one, starting at the end,
	// reports -ENOSPC.
	ASSERT_EQ(vexmoor::lseek(fd, 0xFF0, SEEK_SET), 0xFF0);
	EXPECT_EQ(vexmoor::write(fd, hundred.data(), 100), 16);
	EXPECT_EQ(vexmoor::write(fd, hundred.data(), 100), -ENOSPC);
	// The whole disk is compared, not just the written range, so a stray byte anywhere else would
	// show.
	std::string expect = before;
	expect.replace(0x1FF0, 16, 16, 'W');
	EXPECT_EQ(mem.bytes, expect);
	EXPECT_EQ(vexmoor::lseek(fd, 0, SEEK_END), 0x1000);
	EXPECT_EQ(vexmoor::close(fd), 0);
}

// File system drivers read a partition directly by offset: the access is cut
// at the partition's end, so a neighbour's bytes are out of reach.
TEST_F(devfs_test, DirectAccessIsClippedToThePartition)
{
	ASSERT_EQ(vexmoor::devfs_add_partition("tdisk0", 0x800, 0x800, 0, "p"), 0);
	ASSERT_EQ(vexmoor::devfs_add_partition("tdisk0", 0x1000, 0x800, 0, "n"), 0);
	vexmoor::cdev *p = vexmoor::cdev_by_name("p");
	std::string before = mem.bytes;
	char buf[0x100];
	// From 0x780 the partition has 0x800 - 0x780 = 0x80 bytes left, which lie at 0x800 + 0x780 =
	// 0xF80 on the disk. Reading exactly at the end gives 0, while an offset past it is an error.
	EXPECT_EQ(vexmoor::cdev_read(p, buf, sizeof(buf), 0x780, 0), 0x80);
	EXPECT_EQ(std::string(buf, 0x80), before.substr(0xF80, 0x80));
	EXPECT_EQ(vexmoor::cdev_read(p, buf, sizeof(buf), 0x800, 0), 0);
	EXPECT_EQ(vexmoor::cdev_read(p, buf, sizeof(buf), 0x801, 0), -EINVAL);
	EXPECT_EQ(vexmoor::cdev_read(p, buf, sizeof(buf), -1, 0), -EINVAL);
	std::string w(0x100, 'Q');
	// Here 0x800 - 0x7C0 = 0x40 bytes fit, and they land at 0xFC0, right below the neighbour's
	// first byte at 0x1000.
	EXPECT_EQ(vexmoor::cdev_write(p, w.data(), w.size(), 0x7C0, 0), 0x40);
	EXPECT_EQ(vexmoor::cdev_write(p, w.data(), w.size(), 0x800, 0), -ENOSPC);
	EXPECT_EQ(mem.bytes.substr(0x1000), before.substr(0x1000)) << "the neighbour is untouched";
	EXPECT_EQ(mem.bytes.substr(0xFC0, 0x40), std::string(0x40, 'Q'));
	// The whole device is not cut at a partition's end.
	EXPECT_EQ(vexmoor::cdev_read(&disk, buf, sizeof(buf), 0x780, 0), 0x100);
}

TEST_F(devfs_test, DeletingAPartitionThatIsOpenOrMountedIsRefused)
{
	ASSERT_EQ(vexmoor::devfs_add_partition("tdisk0", 0, 0x1000, 0, "p"), 0);
	int fd = vexmoor::open("/dev/p", O_RDONLY);
	ASSERT_GE(fd, 3);
	EXPECT_EQ(vexmoor::devfs_del_partition("p"), -EBUSY);
	EXPECT_EQ(vexmoor::close(fd), 0);

	ASSERT_EQ(vexmoor::mkdir("/mnt", 0), 0);
	// The file descriptor is closed by now, so the -EBUSY that follows is due to the mount alone.
	ASSERT_EQ(vexmoor::mount("/dev/p", "ramfs", "/mnt"), 0);
	auto *m = vexmoor::fs_mounts().last();
	EXPECT_EQ(m->cdev, vexmoor::cdev_by_name("p"));
	EXPECT_STREQ(m->backingstore, "/dev/p");
	EXPECT_EQ(vexmoor::devfs_del_partition("p"), -EBUSY);
	ASSERT_EQ(vexmoor::umount("/mnt"), 0);

	EXPECT_EQ(vexmoor::devfs_del_partition("p"), 0);
	EXPECT_EQ(vexmoor::cdev_by_name("p"), nullptr);
	EXPECT_EQ(vexmoor::devfs_del_partition("p"), -ENOENT);
	EXPECT_EQ(vexmoor::devfs_del_partition("tdisk0"), -EINVAL);
	ASSERT_EQ(vexmoor::devfs_add_partition("tdisk0", 0, 0x1000, vexmoor::CDEV_FIXED, "env"), 0);
	EXPECT_EQ(vexmoor::devfs_del_partition("env"), -EPERM);
	vexmoor::cdev *env = vexmoor::cdev_by_name("env");
	// devfs_remove() takes the record out of the registry but does not free it, so the test does.
	// The name goes first, because the pointer to it is in the record.
	ASSERT_EQ(vexmoor::devfs_remove(env), 0);
	vexmoor::free(const_cast<char *>(env->name));
	vexmoor::free(env);
}

TEST_F(devfs_test, PartitionCompletionOffersPartitionsOnly)
{
	ASSERT_EQ(vexmoor::devfs_add_partition("tdisk0", 0, 0x10, 0, "tdisk0.0"), 0);
	ASSERT_EQ(vexmoor::devfs_add_partition("tdisk0", 0x10, 0x10, 0, "tdisk0.1"), 0);
	ASSERT_EQ(vexmoor::devfs_add_partition("tdisk0", 0x20, 0x10, 0, "other"), 0);
	vexmoor::string_list sl;
	vexmoor::string_list_init(&sl);
	// A writable array, since completers take a plain char pointer.
	char prefix[] = "tdisk";
	EXPECT_EQ(vexmoor::devfs_partition_complete(&sl, prefix), 1);
	std::vector<std::string> got;
	for (vexmoor::string_list_entry &e : sl.list)
		got.push_back(e.str);
	// "other" is a partition without the prefix, and "tdisk0" has the prefix but is no partition,
	// so neither is offered. Each candidate ends in a blank.
	EXPECT_EQ(got, (std::vector<std::string>{"tdisk0.0 ", "tdisk0.1 "}));
	vexmoor::string_list_free(&sl);
}

// Masks out the access mode first, so further open flags do not affect the decision. Anything that
// asks for writing is refused.
int picky_open(vexmoor::cdev *c, unsigned long flags)
{
	return (flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES;
}

int closes;

int counting_close(vexmoor::cdev *c)
{
	closes++;
	return 0;
}

constexpr vexmoor::file_operations picky_ops = {
	.read = mem_read,
	.open = picky_open,
	.close = counting_close,
};

// The direct calls ask the device's own open and close and count the open
// as device files do; a refused open is no open.
TEST_F(devfs_test, DirectOpenAndCloseAskTheDeviceAndCount)
{
	card.ops = &picky_ops;
	card.priv = &mem;
	card.name = "tpicky";
	card.size = 0x100;
	add_cdev(&card);
	EXPECT_EQ(vexmoor::cdev_open("tpicky", O_RDWR), nullptr);
	EXPECT_EQ(card.open, 0) << "a refused open is not counted";
	EXPECT_EQ(vexmoor::cdev_open("nothing", O_RDONLY), nullptr);
	vexmoor::cdev *c = vexmoor::cdev_open("tpicky", O_RDONLY);
	ASSERT_EQ(c, &card);
	EXPECT_EQ(card.open, 1);
	EXPECT_EQ(vexmoor::devfs_remove(&card), -EBUSY) << "open directly";
	// The counter is global to the file and is reset so that the counts below start from a known
	// value.
	closes = 0;
	EXPECT_EQ(vexmoor::cdev_close(c), 0);
	EXPECT_EQ(closes, 1);
	EXPECT_EQ(card.open, 0);
	EXPECT_EQ(vexmoor::cdev_flush(c), 0) << "no flush operation";

	EXPECT_EQ(vexmoor::open("/dev/tpicky", O_RDWR), -EACCES);
	EXPECT_EQ(card.open, 0);
	int fd = vexmoor::open("/dev/tpicky", O_RDONLY);
	ASSERT_GE(fd, 3);
	EXPECT_EQ(card.open, 1);
	EXPECT_EQ(vexmoor::close(fd), 0);
	EXPECT_EQ(card.open, 0);
	// One close came from cdev_close() and one from the device file. The refused opens must not
	// have led to a close.
	EXPECT_EQ(closes, 2);
}

TEST_F(devfs_test, RegistryNamesAndOpenCounts)
{
	vexmoor::cdev other{};
	other.ops = &mem_ops;
	other.priv = &mem;
	other.name = "tdisk0";
	EXPECT_EQ(vexmoor::devfs_create(&other), -EEXIST);
	std::string long_name(256, 'x');
	// The name is one character past the accepted length if 255 is the limit, and this call must
	// be refused, because the record is a local that would dangle in the registry.
	other.name = long_name.c_str();
	EXPECT_EQ(vexmoor::devfs_create(&other), -ENAMETOOLONG);
	EXPECT_EQ(vexmoor::cdev_find_free_index("tdisk"), 1);
	EXPECT_EQ(vexmoor::cdev_find_free_index("nothing"), 0);

	int fd = vexmoor::open("/dev/tdisk0", O_RDONLY);
	ASSERT_GE(fd, 3);
	EXPECT_EQ(disk.open, 1);
	EXPECT_EQ(vexmoor::devfs_remove(&disk), -EBUSY);
	EXPECT_EQ(vexmoor::close(fd), 0);
	EXPECT_EQ(disk.open, 0);
	EXPECT_EQ(vexmoor::open("/dev/none", O_RDONLY), -ENOENT);
}

TEST_F(devfs_test, StatModesAndStreams)
{
	wmem.bytes.assign(16, 0);
	wo.ops = &write_only_ops;
	wo.priv = &wmem;
	wo.name = "tsink";
	wo.size = 16;
	add_cdev(&wo);
	stream.ops = &stream_ops;
	stream.name = "tzero";
	stream.flags = vexmoor::CDEV_STREAM;
	add_cdev(&stream);

	struct vexmoor::stat s;
	ASSERT_EQ(vexmoor::stat("/dev/tdisk0", &s), 0);
	// 0x2000 marks a character device, 0x100 is the owner's read bit and 0x80 the owner's write
	// bit. The bits follow the operations present: tsink has no read and gives 0x2080, tzero has
	// no write and gives 0x2100.
	EXPECT_EQ(s.st_mode, 0x2180);
	EXPECT_EQ(s.st_size, 0x2000);
	ASSERT_EQ(vexmoor::stat("/dev/tsink", &s), 0);
	EXPECT_EQ(s.st_mode, 0x2080);
	ASSERT_EQ(vexmoor::stat("/dev/tzero", &s), 0);
	EXPECT_EQ(s.st_mode, 0x2100);
	EXPECT_EQ(s.st_size, 0);
	ASSERT_EQ(vexmoor::lstat("/dev", &s), 0);
	EXPECT_EQ(s.st_mode, S_IFDIR | 0777) << "the mount point is the root's directory";

	// A stream has no length: no bound, and O_APPEND cannot put the
	// position before the start.
	int fd = vexmoor::open("/dev/tzero", O_RDONLY | O_APPEND);
	ASSERT_GE(fd, 3);
	EXPECT_EQ(vexmoor::fd_to_file(fd)->size, vexmoor::STREAM_SIZE);
	EXPECT_EQ(vexmoor::fd_to_file(fd)->pos, 0);
	// More than is asked for below, so a short read would mean that the layer had cut it. The
	// record's size is 0 here and must not act as a bound.
	stream_left = 100000;
	char buf[50000];
	EXPECT_EQ(vexmoor::read(fd, buf, sizeof(buf)), 50000);
	EXPECT_EQ(vexmoor::lseek(fd, 1 << 30, SEEK_SET), 1 << 30);
	EXPECT_EQ(vexmoor::lseek(fd, 0, SEEK_END), -1) << "a stream has no end to seek to";
	EXPECT_EQ(vexmoor::erase(fd, 10, 0), 0);
	EXPECT_EQ(vexmoor::close(fd), 0);
}

TEST_F(devfs_test, ReadFileOfAStreamGoesThroughATemporaryFile)
{
	stream.ops = &stream_ops;
	stream.name = "tstream";
	stream.flags = vexmoor::CDEV_STREAM;
	stream.size = vexmoor::STREAM_SIZE;
	add_cdev(&stream);
	stream_left = 10000;
	size_t size = 0;
	char *buf = static_cast<char *>(vexmoor::read_file("/dev/tstream", &size));
	ASSERT_NE(buf, nullptr);
	EXPECT_EQ(std::string(buf, size), std::string(10000, 'z'));
	vexmoor::free(buf);
	struct vexmoor::stat s;
	// The temporary file must be gone once the contents have been returned.
	EXPECT_EQ(vexmoor::stat("/.read_file_tmp", &s), -ENOENT);
}

// A length from a device is not trusted to size a buffer: one that cannot
// fit the heap, or whose extra byte would wrap the sum, gives null instead
// of an allocation that panics or a short buffer that is overrun.
TEST_F(devfs_test, ReadFileRefusesLengthsBeyondTheHeap)
{
	// The first length is that of the entire heap, which cannot be allocated once the extra byte
	// is added. The last is the largest loff_t.
	const loff_t sizes[] = {
		static_cast<loff_t>(vexmoor::mem_malloc_end() - vexmoor::mem_malloc_start()),
		loff_t{1} << 40,
		INT64_MAX,
	};
	stream.ops = &stream_ops;
	stream.name = "thuge";
	// Registered once without CDEV_STREAM, so its size counts as a real length. The loop then
	// changes the size in place.
	add_cdev(&stream);
	for (loff_t size : sizes) {
		stream.size = size;
		stream_left = 0;
		EXPECT_EQ(vexmoor::read_file("/dev/thuge", nullptr), nullptr) << size;
	}
	// A length the heap can hold is read, and a short read is a failure.
	stream.size = 100;
	stream_left = 100;
	size_t got = 0;
	char *buf = static_cast<char *>(vexmoor::read_file("/dev/thuge", &got));
	ASSERT_NE(buf, nullptr);
	EXPECT_EQ(got, 100u);
	vexmoor::free(buf);
	stream_left = 50;
	EXPECT_EQ(vexmoor::read_file("/dev/thuge", &got), nullptr);
}

TEST_F(devfs_test, ReadOnlyDevicesEraseMemmapAndIoctl)
{
	ASSERT_EQ(vexmoor::devfs_add_partition("tdisk0", 0x1000, 0x1000, vexmoor::CDEV_READONLY, "ro"),
		  0);
	// Opening for writing succeeds even on a read-only partition. The refusal comes with the write
	// or erase itself.
	int fd = vexmoor::open("/dev/ro", O_RDWR);
	ASSERT_GE(fd, 3);
	EXPECT_EQ(vexmoor::write(fd, "x", 1), -EPERM);
	EXPECT_EQ(vexmoor::erase(fd, 1, 0), -EPERM);
	EXPECT_EQ(vexmoor::close(fd), 0);

	ASSERT_EQ(vexmoor::devfs_add_partition("tdisk0", 0x1000, 0x800, 0, "p"), 0);
	fd = vexmoor::open("/dev/p", O_RDWR);
	ASSERT_GE(fd, 3);
	// From 0x700 to the partition's end at 0x800 there are 0x100 bytes, and the device sees the
	// offset 0x1000 + 0x700 = 0x1700.
	EXPECT_EQ(vexmoor::erase(fd, 0x1000, 0x700), 0);
	EXPECT_EQ(mem.erased, 0x100) << "cut at the end";
	EXPECT_EQ(mem.erase_offset, 0x1700);
	EXPECT_EQ(vexmoor::erase(fd, 1, 0x800), 0) << "at the end there is nothing to do";
	EXPECT_EQ(vexmoor::protect(fd, 1, 0, 1), -ENOSYS);
	EXPECT_EQ(vexmoor::memmap(fd, 0), mem.bytes.data() + 0x1000);

	vexmoor::FILE *f = vexmoor::fd_to_file(fd);
	// The request is sent through the file system driver, the path on which a partition's offset
	// is added: 0x10 becomes 0x1010 for the device. The sum must be made in a copy, as the
	// caller's variable is checked too.
	vexmoor::fs_driver_d *drv =
		static_cast<vexmoor::fs_device_d *>(f->dev->type_data)->driver;
	loff_t bad = 0x10;
	EXPECT_EQ(drv->ioctl(f->dev, f, vexmoor::MEMGETBADBLOCK, &bad), 0);
	EXPECT_EQ(mem.ioctl_offset, 0x1010);
	EXPECT_EQ(bad, 0x10) << "the caller's offset is not changed";
	EXPECT_EQ(drv->ioctl(f->dev, f, 0x1234, &bad), -EINVAL);
	EXPECT_EQ(vexmoor::cdev_ioctl(&disk, 0x1234, &bad), 0) << "a whole device passes everything";
	EXPECT_EQ(mem.ioctl_request, 0x1234);
	EXPECT_EQ(vexmoor::close(fd), 0);
}

TEST_F(devfs_test, DevinfoListsCharacterDevicesAndUnregisteringDeletesPartitions)
{
	static vexmoor::device_d tdev{};
	// The record is static and keeps its contents after the test, so it is cleared in case the
	// test runs again in the same process.
	std::memset(static_cast<void *>(&tdev), 0, sizeof(tdev));
	ASSERT_EQ(vexmoor::dev_set_name(&tdev, "tcard"), 0);
	tdev.id = vexmoor::DEVICE_ID_SOLE;
	ASSERT_EQ(vexmoor::register_device(&tdev), 0);
	cmem.bytes.assign(0x4000, 0);
	card.ops = &mem_ops;
	card.priv = &cmem;
	card.dev = &tdev;
	card.name = "tcard0";
	card.size = 0x4000;
	add_cdev(&card);
	ASSERT_EQ(vexmoor::devfs_add_partition("tcard0", 0x200, 0x1e00, 0, "tcard0.0"), 0);

	// The command is registered once per process, however often the test runs.
	static bool registered = false;
	if (!registered) {
		EXPECT_EQ(vexmoor::register_command(&__vexmoor_cmd_devinfo), 0);
		registered = true;
	}
	char name[] = "devinfo";
	char *argv[] = {name, nullptr};
	test::capture_start();
	EXPECT_EQ(vexmoor::execute_command(1, argv), 0);
	// Ranges are printed with inclusive ends, the partition's in offsets of the whole device:
	// 0x200 + 0x1e00 - 1 = 0x1fff.
	EXPECT_NE(test::captured().find("`---- tcard\n"
					"     `---- 0x00000000-0x00003fff: /dev/tcard0\n"
					"     `---- 0x00000200-0x00001fff: /dev/tcard0.0\n"),
		  std::string::npos)
		<< test::captured();

	ASSERT_EQ(vexmoor::unregister_device(&tdev), 0);
	EXPECT_EQ(vexmoor::cdev_by_name("tcard0.0"), nullptr);
	EXPECT_NE(vexmoor::cdev_by_name("tcard0"), nullptr) << "the device's own cdev is its driver's";
}

// A memory-mapped range as a device file: the first resource bounds every
// access, and an access width copies whole units only.
TEST_F(devfs_test, MemoryRegionDevicesKeepToTheirResource)
{
	// Word accesses need words: the board traps misaligned ones, and so
	// does the sanitizer build.
	alignas(4) static unsigned char region[64];
	for (size_t i = 0; i < sizeof(region); i++)
		region[i] = static_cast<unsigned char>(i);
	static vexmoor::resource res{};
	res.start = reinterpret_cast<vexmoor::resource_size_t>(region);
	// The end of a resource is its last byte, not the one after it, hence the - 1.
	res.end = res.start + sizeof(region) - 1;
	res.flags = vexmoor::IORESOURCE_MEM;
	static vexmoor::device_d rdev{};
	rdev.resource = &res;
	rdev.num_resources = 1;
	// The qualified names matter: these are the library's functions, while a plain mem_read would
	// be the one above, which expects a mem_dev in priv.
	static constexpr vexmoor::file_operations region_ops = {
		.read = vexmoor::mem_read,
		.write = vexmoor::mem_write,
		.lseek = vexmoor::dev_lseek_default,
	};
	card.ops = &region_ops;
	card.dev = &rdev;
	card.name = "tregion";
	card.size = sizeof(region);
	add_cdev(&card);
	// Without a device, or a device without resources, there is no range.
	alignas(4) char buf[16];
	card.dev = nullptr;
	EXPECT_EQ(vexmoor::cdev_read(&card, buf, 4, 0, 0), -1);
	card.dev = &rdev;
	rdev.num_resources = 0;
	EXPECT_EQ(vexmoor::cdev_read(&card, buf, 4, 0, 0), -1);
	rdev.num_resources = 1;

	EXPECT_EQ(vexmoor::mem_read(&card, buf, 16, 56, 0), 8) << "cut at the resource's end";
	EXPECT_EQ(std::string(buf, 8), std::string(reinterpret_cast<char *>(region) + 56, 8));
	EXPECT_EQ(vexmoor::mem_read(&card, buf, 16, 64, 0), 0);
	// An offset beyond the resource gives 0 as well when mem_read() is called directly, with no
	// layer in between to refuse it.
	EXPECT_EQ(vexmoor::mem_read(&card, buf, 16, 1000, 0), 0);

	const int widths[] = {O_WIDTH_8, O_WIDTH_16, O_WIDTH_32};
	const size_t units[] = {1, 2, 4};
	for (int i = 0; i < 3; i++) {
		int fd = vexmoor::open("/dev/tregion", O_RDWR | widths[i]);
		ASSERT_GE(fd, 3);
		// The filler shows which bytes the read left alone. It does not occur among the region's
		// first seven values, 0 to 6.
		memset(buf, '#', sizeof(buf));
		EXPECT_EQ(vexmoor::read(fd, buf, 7), 7);
		// For 7 bytes this gives 7, 6 and 4 with units of 1, 2 and 4. The read still reports 7 in
		// each case.
		size_t copied = 7 / units[i] * units[i];
		EXPECT_EQ(std::string(buf, copied), std::string(reinterpret_cast<char *>(region), copied));
		EXPECT_EQ(std::string(buf + copied, 7 - copied), std::string(7 - copied, '#'))
			<< "a remainder smaller than a unit is not copied";
		EXPECT_EQ(vexmoor::close(fd), 0);
	}

	int fd = vexmoor::open("/dev/tregion", O_RDWR | O_WIDTH_16);
	ASSERT_GE(fd, 3);
	// Four bytes remain from 60 to the end at 64, so two 16-bit units are written and the other
	// four letters are dropped.
	ASSERT_EQ(vexmoor::lseek(fd, 60, SEEK_SET), 60);
	alignas(4) static const char letters[] = "ABCDEFGH";
	EXPECT_EQ(vexmoor::write(fd, letters, 8), 4) << "the file ends with the region";
	EXPECT_EQ(std::string(reinterpret_cast<char *>(region) + 60, 4), "ABCD");
	EXPECT_EQ(vexmoor::close(fd), 0);
}

} // namespace
