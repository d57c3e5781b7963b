// The FAT type over arbitrary volumes: the input is the first bytes of a
// device of 128 MiB (zeros after it), mounted as "fat" on /mnt; every
// directory is listed and every file is read whole and at a few positions.
// Nothing may crash or read outside its buffers, and nothing may be left
// open or mounted.
#include <cstdio>

#include "fuzz_support.h"

namespace {

constexpr int DEVICE_BLOCKS = 262144;
// Bounds of one walk: a volume may hold directories that go on and on (a
// subdirectory whose cluster is its parent's), and every name visited is
// looked up by path. The bounds keep every input quick. A hundred entries
// reach the edges four hundred did (a corpus of 12,000 volumes replayed
// with either bound), though fewer of them as often; the inputs that
// reached four hundred, most of them directories in a loop, were a fifth
// of a grown corpus and took four fifths of its entries.
constexpr int MAX_DEPTH = 12;
constexpr int MAX_ENTRIES = 100;

int entries;

// Reads the open file fd whole and at a few positions.
void read_file(int fd)
{
	const int64_t size = vexmoor::lseek(fd, 0, SEEK_END);
	if (size < 0 || vexmoor::lseek(fd, 0, SEEK_SET))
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
}

void walk(const char *dir, int depth)
{
	vexmoor::DIR *d = vexmoor::opendir(dir);
	if (!d)
		return;
	// The names of each level of the walk: the children of a directory are
	// visited after its listing, a level below while they are held.
	static char names[MAX_DEPTH + 1][32][256];
	char (*mine)[256] = names[depth];
	int n = 0;
	// Children are visited after the listing: a path call while the
	// directory is open would move the shared sector window under it, which
	// is allowed, but the listing itself is what this checks first.
	while (vexmoor::dirent *e = vexmoor::readdir(d)) {
		if (++entries > MAX_ENTRIES)
			break;
		if (n < 32)
			strcpy(mine[n++], e->d_name);
	}
	(void)vexmoor::closedir(d); // a listing has nothing to lose

	const size_t dir_len = strlen(dir);
	for (int i = 0; i < n && entries <= MAX_ENTRIES; i++) {
		// Long paths of long names are listed, not visited.
		const size_t name_len = strlen(mine[i]);
		if (dir_len + 1 + name_len > 320)
			continue;
		char path[1024];
		memcpy(path, dir, dir_len);
		path[dir_len] = '/';
		memcpy(path + dir_len + 1, mine[i], name_len + 1);
		// The file calls look the name up (open stats it first, as
		// opendir does): a directory is what open refuses as one.
		int fd = vexmoor::open(path, O_RDONLY);
		if (fd >= 0) {
			read_file(fd);
			(void)vexmoor::close(fd); // read only: nothing to write back
		} else if (fd == -EISDIR && depth < MAX_DEPTH) {
			walk(path, depth + 1);
		}
	}
}

// One disk for every input; each input is its medium in turn.
fuzz::disk disk;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	if (!fuzz::add_disk(disk, nullptr, 0, DEVICE_BLOCKS))
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Nothing of the last input stays cached; nothing may still be open.
	fuzz::set_medium(disk, data, size);
	if (!vexmoor::mount("/dev/disk0", "fat", "/mnt")) {
		entries = 0;
		walk("/mnt", 0);
		if (vexmoor::umount("/mnt"))
			abort();
	}
	return 0;
}
