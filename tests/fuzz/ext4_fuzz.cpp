// Fuzz target of the ext driver: the input is the first bytes of a volume
// image on a device of 8 MiB (zeros after it). It becomes the medium of a
// block device, is mounted as "ext4", every directory is listed and every
// file and link read, and all of it goes again, so that any input is one
// independent run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fs/ext4/ext4.h"
#include "fuzz_support.h"

namespace {

// Bounds of one run: a corrupt tree may link a directory into itself, and a
// file may be 4 GiB of holes. Each name visited is looked up by its whole
// path (the driver searches again each directory on the way that it no
// longer remembers): a damaged directory of thousands of entries made single
// inputs take seconds, so the walk visits a few hundred entries, 32 of each
// directory, and reads 256 KiB of a file.
constexpr int max_depth = 12;
constexpr int max_entries = 400;
constexpr size_t max_children = 32;
constexpr size_t max_read = 256u << 10;
// The device: large enough for the volumes of the seeds and more.
constexpr int device_blocks = 16384;

// Where files are read to: the same for every input (a fresh one each time
// cost more than the reads, in pages the host maps and clears).
std::vector<char> file_buffer(65536);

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
	(void)vexmoor::close(fd); // read only: nothing to lose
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
	(void)vexmoor::closedir(d); // a listing: nothing to lose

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

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	if (vexmoor::ext_init())
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > static_cast<size_t>(device_blocks) * 512)
		return 0;

	fuzz::disk d;
	if (!fuzz::add_disk(d, data, size, device_blocks))
		abort();
	if (!vexmoor::mount("/dev/disk0", "ext4", "/mnt")) {
		int entries = 0;
		walk("/mnt", 0, entries, file_buffer);
		// To see that a seed gets past the mount.
		if (getenv("EXT4_FUZZ_VERBOSE"))
			fprintf(stderr, "mounted, %d entries listed\n", entries);
		if (vexmoor::umount("/mnt"))
			abort();
	}
	fuzz::remove_disk(d);
	return 0;
}
