// The one way to a character device: opens counted by cdev_open and
// cdev_close, device files and mounts, and given back on every failure path;
// removal refused while one is open; positioning, erasing, protecting and
// mapping through devfs with a partition's offset and end, read-only devices
// refused in one place; and open looking a path up once.
#include <functional>
#include <string>
#include <vector>

// The FAT fixture's host headers come first: the file calls' own SEEK_SET
// must be the one left standing.
#include "fat_fixture.h"
#include "fs-driver.h"
#include "fs/fs-private.h"

namespace {

// A device over a host buffer that records what reaches its operations.
struct rec_dev {
	std::string bytes;
	std::vector<std::string> calls;
	int opens = 0;
	int closes = 0;
	int refuse_open = 0;
	int close_result = 0;
};

rec_dev *rec_of(vexmoor::cdev *c)
{
	return static_cast<rec_dev *>(c->priv);
}

std::string at(size_t count, loff_t offset)
{
	return std::to_string(count) + "@" + std::to_string(offset);
}

ssize_t rec_read(vexmoor::cdev *c, void *buf, size_t count, loff_t offset, unsigned long)
{
	rec_dev *r = rec_of(c);
	if (offset < 0 || static_cast<size_t>(offset) + count > r->bytes.size())
		return -EIO;
	memcpy(buf, r->bytes.data() + offset, count);
	return static_cast<ssize_t>(count);
}

ssize_t rec_write(vexmoor::cdev *c, const void *buf, size_t count, loff_t offset, unsigned long)
{
	rec_dev *r = rec_of(c);
	r->calls.push_back("write " + at(count, offset));
	if (offset < 0 || static_cast<size_t>(offset) + count > r->bytes.size())
		return -EIO;
	memcpy(r->bytes.data() + offset, buf, count);
	return static_cast<ssize_t>(count);
}

loff_t rec_lseek(vexmoor::cdev *c, loff_t offset)
{
	rec_of(c)->calls.push_back("lseek " + std::to_string(offset));
	return offset;
}

int rec_open(vexmoor::cdev *c, unsigned long)
{
	rec_of(c)->opens++;
	return rec_of(c)->refuse_open;
}

int rec_close(vexmoor::cdev *c)
{
	rec_of(c)->closes++;
	return rec_of(c)->close_result;
}

int rec_erase(vexmoor::cdev *c, size_t count, loff_t offset)
{
	rec_of(c)->calls.push_back("erase " + at(count, offset));
	return 0;
}

int rec_protect(vexmoor::cdev *c, size_t count, loff_t offset, int prot)
{
	rec_of(c)->calls.push_back("protect " + at(count, offset) + " " + std::to_string(prot));
	return 0;
}

int rec_memmap(vexmoor::cdev *c, void **map, int)
{
	*map = rec_of(c)->bytes.data();
	return 0;
}

constexpr vexmoor::file_operations rec_ops = {
	.read = rec_read,
	.write = rec_write,
	.lseek = rec_lseek,
	.open = rec_open,
	.close = rec_close,
	.erase = rec_erase,
	.protect = rec_protect,
	.memmap = rec_memmap,
};

// A device with nothing but reads.
constexpr vexmoor::file_operations bare_ops = {
	.read = rec_read,
};

class cdev_open_test : public test::fat_test {
protected:
	rec_dev rec, bare_rec;
	vexmoor::cdev dev{}, bare{};

	void SetUp() override
	{
		fat_test::SetUp();
		add_rec(dev, rec, &rec_ops, "tdev", 0x2000);
		add_rec(bare, bare_rec, &bare_ops, "tbare", 0x100);
		ASSERT_EQ(vexmoor::devfs_add_partition("tdev", 0x1000, 0x800, 0, "tdev.p"), 0);
		ASSERT_EQ(vexmoor::devfs_add_partition("tdev", 0x1800, 0x800, vexmoor::CDEV_READONLY,
						       "tdev.ro"),
			  0);
		ASSERT_EQ(vexmoor::mkdir("/m", 0), 0);
	}

	void TearDown() override
	{
		fat_test::TearDown();
		for (const char *name : {"tdev.p", "tdev.ro"})
			EXPECT_EQ(vexmoor::devfs_del_partition(name), 0) << name << " left open";
	}

	void add_rec(vexmoor::cdev &c, rec_dev &r, const vexmoor::file_operations *ops,
		     const char *name, size_t size)
	{
		r.bytes.assign(size, 'a');
		c.ops = ops;
		c.priv = &r;
		c.name = name;
		c.size = static_cast<loff_t>(size);
		add_cdev(&c);
	}

	static vexmoor::cdev *part() { return vexmoor::cdev_by_name("tdev.p"); }
	static vexmoor::cdev *ro() { return vexmoor::cdev_by_name("tdev.ro"); }
};

// Every way an open can fail leaves no open behind: the device's own
// refusal, a missing directory, a type that does not exist or does not
// recognise the device (its driver opened the device too), a nested mount.
TEST_F(cdev_open_test, FailedOpensAndMountsLeaveNoOpen)
{
	struct {
		const char *what;
		bool refuse;
		std::function<int()> op;
		int result;
	} cases[] = {
		{"cdev_open refused", true,
		 [] { return vexmoor::cdev_open("tdev", O_RDONLY) ? 0 : -1; }, -1},
		{"cdev_open of nothing", false,
		 [] { return vexmoor::cdev_open("tdev.none", O_RDONLY) ? 0 : -1; }, -1},
		{"device file refused", true, [] { return vexmoor::open("/dev/tdev", O_RDONLY); },
		 -EACCES},
		{"mount refused by the device", true,
		 [] { return vexmoor::mount("/dev/tdev", "ramfs", "/m"); }, -EACCES},
		{"mount of a type that is not there", false,
		 [] { return vexmoor::mount("/dev/tdev", "nosuchfs", "/m"); }, -EINVAL},
		{"mount onto a missing directory", false,
		 [] { return vexmoor::mount("/dev/tdev", "ramfs", "/missing"); }, -ENOENT},
		{"mount nested in /dev", false,
		 [] { return vexmoor::mount("/dev/tdev", "ramfs", "/dev/x"); }, -EBUSY},
		{"mount of a type the device does not hold", false,
		 [] { return vexmoor::mount("/dev/tdev.p", "fat", "/m"); }, -EINVAL},
		{"mount without a type of a device that holds none", false,
		 [] { return vexmoor::mount("/dev/tdev.p", nullptr, "/m"); }, -EINVAL},
	};
	for (const auto &c : cases) {
		rec.refuse_open = c.refuse ? -EACCES : 0;
		test::capture_start();
		EXPECT_EQ(c.op(), c.result) << c.what;
		EXPECT_EQ(dev.open, 0) << c.what;
		EXPECT_EQ(part()->open, 0) << c.what;
		EXPECT_EQ(rec.opens - rec.closes, c.refuse ? 1 : 0)
			<< c.what << ": every accepted open of the device was closed";
		rec.opens = rec.closes = 0;
	}
	EXPECT_EQ(vexmoor::fs_mounts().last()->path, std::string("/dev")) << "no mount was left";
}

// Opens add up across the ways in, each close takes one back, and a device
// with any open cannot be removed.
TEST_F(cdev_open_test, OpensAndClosesBalance)
{
	vexmoor::cdev *c = vexmoor::cdev_open("tdev", O_RDWR);
	ASSERT_EQ(c, &dev);
	int fd1 = vexmoor::open("/dev/tdev", O_RDONLY);
	int fd2 = vexmoor::open("/dev/tdev", O_WRONLY | O_TRUNC);
	ASSERT_GE(fd1, 3);
	ASSERT_GE(fd2, 3);
	EXPECT_EQ(dev.open, 3);
	EXPECT_EQ(rec.opens, 3);
	EXPECT_EQ(part()->open, 0) << "a partition counts its own opens";
	EXPECT_EQ(vexmoor::devfs_remove(&dev), -EBUSY);

	EXPECT_EQ(vexmoor::close(fd1), 0);
	EXPECT_EQ(dev.open, 2);
	// A close that fails (a write-back) still ends the open.
	rec.close_result = -EIO;
	EXPECT_EQ(vexmoor::close(fd2), -EIO);
	EXPECT_EQ(dev.open, 1);
	EXPECT_EQ(vexmoor::cdev_close(c), -EIO);
	EXPECT_EQ(dev.open, 0);
	EXPECT_EQ(rec.closes, 3);
	rec.close_result = 0;
}

// A mount holds an open on the device it stands on until it goes.
TEST_F(cdev_open_test, AMountHoldsAnOpen)
{
	ASSERT_EQ(vexmoor::mount("/dev/tdev.p", "ramfs", "/m"), 0);
	EXPECT_EQ(part()->open, 1);
	EXPECT_EQ(vexmoor::fs_mounts().last()->cdev, part());
	EXPECT_EQ(vexmoor::devfs_del_partition("tdev.p"), -EBUSY);
	int fd = vexmoor::open("/dev/tdev.p", O_RDONLY);
	ASSERT_GE(fd, 3);
	EXPECT_EQ(part()->open, 2);
	EXPECT_EQ(vexmoor::close(fd), 0);
	EXPECT_EQ(part()->open, 1) << "the mount's open stays";
	ASSERT_EQ(vexmoor::umount("/m"), 0);
	EXPECT_EQ(part()->open, 0);
	EXPECT_EQ(rec.opens, rec.closes);
}

// A block device refuses to go while a file system is mounted on one of its
// partitions, and goes once it is unmounted.
TEST_F(cdev_open_test, ABlockDeviceIsBusyWhileMounted)
{
	test::test_disk &d = add_disk(2048);
	ASSERT_EQ(vexmoor::devfs_add_partition("disk0", 65536, 65536, 0, "disk0.0"), 0);
	ASSERT_EQ(vexmoor::mount("/dev/disk0.0", "ramfs", "/m"), 0);
	EXPECT_EQ(vexmoor::blockdevice_unregister(&d.blk), -EBUSY);
	EXPECT_NE(vexmoor::cdev_by_name("disk0.0"), nullptr);
	ASSERT_EQ(vexmoor::umount("/m"), 0);
	EXPECT_EQ(vexmoor::blockdevice_unregister(&d.blk), 0);
	EXPECT_EQ(vexmoor::cdev_by_name("disk0.0"), nullptr);
}

// Positioning, erasing, protecting and mapping a device file reach the
// device with the partition's offset added and cut at its end; a read-only
// device refuses writes and erases.
TEST_F(cdev_open_test, DeviceCallsThroughDevfs)
{
	struct {
		const char *what;
		const char *path;
		std::function<long long(int fd)> op;
		long long result;
		std::vector<std::string> calls;
	} cases[] = {
		{"lseek on the device", "/dev/tdev",
		 [](int fd) { return vexmoor::lseek(fd, 0x100, SEEK_SET); }, 0x100, {"lseek 256"}},
		{"lseek on the partition", "/dev/tdev.p",
		 [](int fd) { return vexmoor::lseek(fd, 0x100, SEEK_SET); }, 0x100, {"lseek 4352"}},
		{"lseek past the partition's end", "/dev/tdev.p",
		 [](int fd) { return vexmoor::lseek(fd, 0x801, SEEK_SET); }, -1, {}},
		{"erase cut at the partition's end", "/dev/tdev.p",
		 [](int fd) { return vexmoor::erase(fd, 0x1000, 0x700); }, 0, {"erase 256@5888"}},
		{"protect on the partition", "/dev/tdev.p",
		 [](int fd) { return vexmoor::protect(fd, 0x10, 0x20, 1); }, 0, {"protect 16@4128 1"}},
		{"memmap of the partition", "/dev/tdev.p",
		 [](int fd) {
			 return static_cast<long long>(static_cast<char *>(vexmoor::memmap(fd, 0)) -
						       static_cast<rec_dev *>(part()->priv)->bytes.data());
		 },
		 0x1000, {}},
		{"write on the read-only partition", "/dev/tdev.ro",
		 [](int fd) { return vexmoor::write(fd, "x", 1); }, -EPERM, {}},
		{"erase on the read-only partition", "/dev/tdev.ro",
		 [](int fd) { return vexmoor::erase(fd, 1, 0); }, -EPERM, {}},
		{"write on the partition", "/dev/tdev.p",
		 [](int fd) { return vexmoor::write(fd, "xy", 2); }, 2, {"write 2@4096"}},
		{"lseek on a device without one", "/dev/tbare",
		 [](int fd) { return vexmoor::lseek(fd, 1, SEEK_SET); }, -1, {}},
		{"erase on a device without one", "/dev/tbare",
		 [](int fd) { return vexmoor::erase(fd, 1, 0); }, -ENOSYS, {}},
		{"protect on a device without one", "/dev/tbare",
		 [](int fd) { return vexmoor::protect(fd, 1, 0, 1); }, -ENOSYS, {}},
		{"memmap of a device without one", "/dev/tbare",
		 [](int fd) { return vexmoor::memmap(fd, 0) == reinterpret_cast<void *>(-1) ? -1 : 0; },
		 -1, {}},
	};
	for (const auto &c : cases) {
		rec.calls.clear();
		int fd = vexmoor::open(c.path, O_RDWR);
		ASSERT_GE(fd, 3) << c.what;
		EXPECT_EQ(c.op(fd), c.result) << c.what;
		EXPECT_EQ(rec.calls, c.calls) << c.what;
		EXPECT_EQ(vexmoor::close(fd), 0) << c.what;
	}
}

// The direct calls keep to the same rules: a partition's window, the
// read-only flag, the missing operations.
TEST_F(cdev_open_test, DirectDeviceCalls)
{
	struct {
		const char *what;
		std::function<long long()> op;
		long long result;
		std::vector<std::string> calls;
	} cases[] = {
		{"lseek adds the offset and gives it back", [] { return vexmoor::cdev_lseek(part(), 0x10); },
		 0x10, {"lseek 4112"}},
		{"erase past the partition's end", [] { return vexmoor::cdev_erase(part(), 1, 0x801); },
		 -EINVAL, {}},
		{"erase before the start", [] { return vexmoor::cdev_erase(part(), 1, -1); }, -EINVAL, {}},
		{"protect cut at the partition's end",
		 [] { return vexmoor::cdev_protect(part(), 0x1000, 0x700, 0); }, 0,
		 {"protect 256@5888 0"}},
		{"protect past the partition's end",
		 [] { return vexmoor::cdev_protect(part(), 1, 0x900, 0); }, -EINVAL, {}},
		{"write on the read-only partition",
		 [] { return vexmoor::cdev_write(ro(), "x", 1, 0, 0); }, -EPERM, {}},
		{"erase on the read-only partition", [] { return vexmoor::cdev_erase(ro(), 1, 0); },
		 -EPERM, {}},
		{"lseek without the operation",
		 [] { return vexmoor::cdev_lseek(vexmoor::cdev_by_name("tbare"), 0); }, -1, {}},
		{"memmap without the operation",
		 [] {
			 void *map = nullptr;
			 return vexmoor::cdev_memmap(vexmoor::cdev_by_name("tbare"), &map, 0);
		 },
		 -EINVAL, {}},
	};
	for (const auto &c : cases) {
		rec.calls.clear();
		EXPECT_EQ(c.op(), c.result) << c.what;
		EXPECT_EQ(rec.calls, c.calls) << c.what;
	}
	void *map = nullptr;
	ASSERT_EQ(vexmoor::cdev_memmap(ro(), &map, 0), 0);
	EXPECT_EQ(map, rec.bytes.data() + 0x1800);
}

// A file system type that counts the lookups its files get.
struct lookups {
	int stats = 0;
	int readlinks = 0;
	int creates = 0;
	bool created = false;
} counted;

int count_stat(vexmoor::device_d *, const char *path, struct vexmoor::stat *s)
{
	counted.stats++;
	std::string p = path;
	if (p == "" || p == "/" || p == "/d")
		s->st_mode = S_IFDIR | 0777;
	else if (p == "/f" || (p == "/d/n" && counted.created))
		s->st_mode = S_IFREG | 0777;
	else if (p == "/l")
		s->st_mode = S_IFLNK | 0777;
	else
		return -ENOENT;
	return 0;
}

int count_readlink(vexmoor::device_d *, const char *path, char *buf, size_t bufsiz)
{
	counted.readlinks++;
	if (std::string(path) != "/l")
		return -ENOENT;
	memcpy(buf, "f", bufsiz < 1 ? bufsiz : 1);
	return 0;
}

int count_create(vexmoor::device_d *, const char *path, vexmoor::mode_t)
{
	counted.creates++;
	counted.created = true;
	return 0;
}

int count_open(vexmoor::device_d *, vexmoor::FILE *f, const char *)
{
	f->size = 0;
	return 0;
}

int count_close(vexmoor::device_d *, vexmoor::FILE *)
{
	return 0;
}

int count_write(vexmoor::device_d *, vexmoor::FILE *, const void *, size_t size)
{
	return static_cast<int>(size);
}

int count_probe(vexmoor::device_d *)
{
	return 0;
}

vexmoor::fs_driver_d count_driver = {
	.create = count_create,
	.readlink = count_readlink,
	.open = count_open,
	.close = count_close,
	.write = count_write,
	.stat = count_stat,
	.drv = {.name = "countfs", .probe = count_probe},
	.type = vexmoor::filetype_unknown,
	.flags = vexmoor::FS_NEEDS_NO_DEVICE,
};

// open normalises a path once and looks it up once: one question to the
// file system for a file, one more for the target of a link, and one for
// the directory of a file it creates.
TEST_F(cdev_open_test, OpenLooksAPathUpOnce)
{
	static bool registered = false;
	if (!registered) {
		ASSERT_EQ(vexmoor::register_fs_driver(&count_driver), 0);
		registered = true;
	}
	ASSERT_EQ(vexmoor::mount("none", "countfs", "/m"), 0);
	struct {
		const char *what;
		const char *path;
		int flags;
		int result; // 0: a descriptor
		lookups expect;
	} cases[] = {
		{"a file", "/m/f", O_RDONLY, 0, {.stats = 1}},
		{"a file by a path with . and ..", "/m/./d/../f", O_RDONLY, 0, {.stats = 1}},
		{"a link and its target", "/m/l", O_RDONLY, 0, {.stats = 2, .readlinks = 1}},
		{"a file created in a directory", "/m/d/n", O_WRONLY | O_CREAT, 0,
		 {.stats = 2, .creates = 1, .created = true}},
		{"a file that is there with O_CREAT", "/m/f", O_WRONLY | O_CREAT, 0, {.stats = 1}},
		{"a missing file", "/m/x", O_RDONLY, -ENOENT, {.stats = 1}},
		{"a directory", "/m/d", O_RDONLY, -EISDIR, {.stats = 1}},
	};
	for (const auto &c : cases) {
		counted = {};
		int fd = vexmoor::open(c.path, c.flags);
		if (c.result) {
			EXPECT_EQ(fd, c.result) << c.what;
		} else {
			EXPECT_GE(fd, 3) << c.what;
		}
		if (fd >= 0) {
			EXPECT_EQ(vexmoor::close(fd), 0) << c.what;
		}
		EXPECT_EQ(counted.stats, c.expect.stats) << c.what;
		EXPECT_EQ(counted.readlinks, c.expect.readlinks) << c.what;
		EXPECT_EQ(counted.creates, c.expect.creates) << c.what;
	}
	// stat follows a link the same way.
	counted = {};
	struct vexmoor::stat s;
	EXPECT_EQ(vexmoor::stat("/m/l", &s), 0);
	EXPECT_TRUE(S_ISREG(s.st_mode));
	EXPECT_EQ(counted.stats, 2);
	EXPECT_EQ(counted.readlinks, 1);
	ASSERT_EQ(vexmoor::umount("/m"), 0);
}

} // namespace
