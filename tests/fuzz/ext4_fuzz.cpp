// Fuzz target of the ext driver: the input is the first bytes of a volume
// image on a device of 8 MiB (zeros after it). It becomes the medium of a
// block device, is mounted as "ext4", every directory is listed and every
// file and link read, and all of it goes again, so that any input is one
// independent run.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block.h"
#include "driver.h"
#include "fs-driver.h"
#include "fs/ext4/ext4.h"
#include "malloc.h"

namespace {

constexpr size_t heap_size = 32u << 20;
// Bounds of one run: a corrupt tree may link a directory into itself, and a
// file may be 4 GiB of holes. Each name visited is looked up again from the
// root (a scan of every directory on its way): a damaged directory of
// thousands of entries made single inputs take seconds, so the walk visits
// a few hundred entries, 32 of each directory, and reads 256 KiB of a file.
constexpr int max_depth = 12;
constexpr int max_entries = 400;
constexpr size_t max_children = 32;
constexpr size_t max_read = 256u << 10;
// The device: large enough for the volumes of the seeds and more.
constexpr int device_blocks = 16384;

struct medium {
	const uint8_t *data;
	size_t size;
};

int medium_read(vexmoor::block_device *blk, void *buf, int block, int num)
{
	auto *m = static_cast<const medium *>(blk->dev->priv);
	size_t off = static_cast<size_t>(block) * 512;
	size_t len = static_cast<size_t>(num) * 512;
	memset(buf, 0, len);
	if (off < m->size)
		memcpy(buf, m->data + off, std::min(len, m->size - off));
	return 0;
}

int medium_write(vexmoor::block_device *, const void *, int, int)
{
	return -EROFS;
}

constexpr vexmoor::block_device_ops medium_ops = {
	.read = medium_read,
	.write = medium_write,
};

bool set_up()
{
	void *area = mmap(nullptr, heap_size, PROT_READ | PROT_WRITE,
			  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (area == MAP_FAILED)
		return false;
	vexmoor::mem_malloc_init(area, static_cast<char *>(area) + heap_size - 1);
	return !vexmoor::platform_init() && !vexmoor::fs_bus_init() &&
	       !vexmoor::init_fs() && !vexmoor::ramfs_init() && !vexmoor::devfs_init() &&
	       !vexmoor::ext_init() && !vexmoor::mount("none", "ramfs", "/") &&
	       !vexmoor::mkdir("/dev", 0) && !vexmoor::mount("none", "devfs", "/dev") &&
	       !vexmoor::mkdir("/mnt", 0);
}

void read_file(const std::string &path, std::vector<char> &buf)
{
	int fd = vexmoor::open(path.c_str(), O_RDONLY);
	if (fd < 0)
		return;
	size_t total = 0;
	while (total < max_read) {
		ssize_t n = vexmoor::read(fd, buf.data(), buf.size());
		if (n <= 0)
			break;
		total += static_cast<size_t>(n);
	}
	// A read from the middle, across block ends.
	if (vexmoor::lseek(fd, 1000, SEEK_SET) == 1000)
		(void)vexmoor::read(fd, buf.data(), 5000);
	vexmoor::close(fd);
}

void walk(const std::string &dir, int depth, int &entries, std::vector<char> &buf)
{
	vexmoor::DIR *d = vexmoor::opendir(dir.c_str());
	if (!d)
		return;
	std::vector<std::string> names;
	while (vexmoor::dirent *e = vexmoor::readdir(d)) {
		if (++entries > max_entries)
			break;
		if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && names.size() < max_children)
			names.push_back(e->d_name);
	}
	vexmoor::closedir(d);

	for (const std::string &n : names) {
		std::string path = dir + "/" + n;
		struct vexmoor::stat s {};
		if (vexmoor::lstat(path.c_str(), &s))
			continue;
		if (S_ISDIR(s.st_mode)) {
			if (depth < max_depth)
				walk(path, depth + 1, entries, buf);
		} else if (S_ISLNK(s.st_mode)) {
			char text[1024];
			(void)vexmoor::readlink(path.c_str(), text, sizeof(text));
			(void)vexmoor::stat(path.c_str(), &s);
		} else {
			read_file(path, buf);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = set_up();
	if (!ready)
		__builtin_trap();
	if (size > static_cast<size_t>(device_blocks) * 512)
		return 0;

	medium m{data, size};
	vexmoor::device_d dev{};
	strcpy(dev.name, "fuzzdisk");
	dev.id = vexmoor::DEVICE_ID_AUTO;
	dev.priv = &m;
	if (vexmoor::register_device(&dev))
		__builtin_trap();
	vexmoor::block_device blk{};
	blk.dev = &dev;
	blk.ops = &medium_ops;
	blk.blockbits = 9;
	blk.num_blocks = device_blocks;
	blk.cdev.name = "disk0";
	if (vexmoor::blockdevice_register(&blk))
		__builtin_trap();

	if (!vexmoor::mount("/dev/disk0", "ext4", "/mnt")) {
		std::vector<char> buf(65536);
		int entries = 0;
		walk("/mnt", 0, entries, buf);
		// To see that a seed gets past the mount.
		if (getenv("EXT4_FUZZ_VERBOSE"))
			fprintf(stderr, "mounted, %d entries listed\n", entries);
		if (vexmoor::umount("/mnt"))
			__builtin_trap();
	}
	if (vexmoor::blockdevice_unregister(&blk))
		__builtin_trap();
	(void)vexmoor::unregister_device(&dev); // registered: cannot fail
	return 0;
}
