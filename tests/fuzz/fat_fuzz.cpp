// The FAT type over arbitrary volumes: the input is the first bytes of a
// device of 128 MiB (zeros after it), mounted as "fat" on /mnt; every
// directory is listed and every file is read whole and at a few positions.
// Nothing may crash or read outside its buffers, and nothing may be left
// open or mounted.
#include <cstdio>

#include "fuzz_support.h"

namespace {

constexpr int DEVICE_BLOCKS = 262144;
// Bounds of one walk: a volume may hold directories that go on and on, and
// each name visited is looked up again from the root (a scan of every
// directory on its way), so a damaged directory of thousands of entries
// made single inputs take seconds. The bounds keep every input quick; a
// few hundred entries reach every path of the listing code.
constexpr int MAX_DEPTH = 12;
constexpr int MAX_ENTRIES = 400;

int entries;

void read_file(const char *path, int64_t size)
{
	int fd = vexmoor::open(path, O_RDONLY);
	if (fd < 0)
		return;
	static char buf[65536 + 3];
	const size_t pieces[] = {1, 511, 4096, 65536 + 3};
	for (size_t i = 0, total = 0; total < (16u << 20); i++) {
		ssize_t n = vexmoor::read(fd, buf, pieces[i % 4]);
		if (n <= 0)
			break;
		total += static_cast<size_t>(n);
	}
	const int64_t positions[] = {0, size / 2, size - 1, 513, size};
	for (int64_t pos : positions)
		if (pos >= 0 && vexmoor::lseek(fd, pos, SEEK_SET) == pos)
			(void)vexmoor::read(fd, buf, 700);
	vexmoor::close(fd);
}

void walk(const char *dir, int depth)
{
	vexmoor::DIR *d = vexmoor::opendir(dir);
	if (!d)
		return;
	static char names[32][256];
	int n = 0;
	// Children are visited after the listing: a path call while the
	// directory is open would move the shared sector window under it, which
	// is allowed, but the listing itself is what this checks first.
	while (vexmoor::dirent *e = vexmoor::readdir(d)) {
		if (++entries > MAX_ENTRIES)
			break;
		if (n < 32)
			strcpy(names[n++], e->d_name);
	}
	vexmoor::closedir(d);

	char (*mine)[256] = static_cast<char (*)[256]>(malloc(sizeof(names[0]) * n + 1));
	memcpy(mine, names, sizeof(names[0]) * n);
	for (int i = 0; i < n && entries <= MAX_ENTRIES; i++) {
		// Every component of a path is looked up again for each name
		// below it: long paths of long names are listed, not visited.
		char path[1024];
		if (snprintf(path, sizeof(path), "%s/%s", dir, mine[i]) > 320)
			continue;
		struct vexmoor::stat s;
		if (vexmoor::stat(path, &s))
			continue;
		if (S_ISDIR(s.st_mode)) {
			if (depth < MAX_DEPTH)
				walk(path, depth + 1);
		} else {
			read_file(path, s.st_size);
		}
	}
	free(mine);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz::disk d;
	if (!fuzz::add_disk(d, data, size, DEVICE_BLOCKS))
		abort();
	if (!vexmoor::mount("/dev/disk0", "fat", "/mnt")) {
		entries = 0;
		walk("/mnt", 0);
		if (vexmoor::umount("/mnt"))
			abort();
	}
	fuzz::remove_disk(d);
	return 0;
}
