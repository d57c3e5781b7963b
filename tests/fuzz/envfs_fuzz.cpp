// The environment store's loader over arbitrary images: the input is the
// image, written to a file and unpacked with envfs_load into a scratch
// directory, with and without keeping existing files. Nothing may appear
// outside the scratch directory; what was unpacked is saved again and the
// new image must check and walk cleanly with the format layer, holding the
// same entries. Everything goes again before the next input.
#include <set>
#include <string>
#include <vector>

#include "envfs.h"
#include "fuzz_support.h"
#include "libfile.h"

namespace {

constexpr char IMAGE[] = "/image";
constexpr char AGAIN[] = "/again";
constexpr char SCRATCH[] = "/scratch";

// Names below a directory, recursively, as full paths.
void list_tree(const std::string &dir, std::set<std::string> &out, int depth)
{
	vexmoor::DIR *d = vexmoor::opendir(dir.c_str());
	if (!d)
		return;
	std::vector<std::string> names;
	while (vexmoor::dirent *e = vexmoor::readdir(d))
		if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
			names.push_back(e->d_name);
	vexmoor::closedir(d);
	for (const std::string &n : names) {
		std::string path = (dir == "/" ? "" : dir) + "/" + n;
		out.insert(path);
		struct vexmoor::stat s {};
		if (depth < 40 && !vexmoor::lstat(path.c_str(), &s) && S_ISDIR(s.st_mode))
			list_tree(path, out, depth + 1);
	}
}

bool write_file(const char *path, const uint8_t *data, size_t size)
{
	int fd = vexmoor::open(path, O_WRONLY | O_CREAT | O_TRUNC);
	if (fd < 0)
		return false;
	ssize_t n = size ? vexmoor::write(fd, data, size) : 0;
	vexmoor::close(fd);
	return n == static_cast<ssize_t>(size);
}

std::vector<uint8_t> read_whole(const char *path)
{
	std::vector<uint8_t> out;
	int fd = vexmoor::open(path, O_RDONLY);
	if (fd < 0)
		return out;
	uint8_t buf[4096];
	ssize_t n;
	while ((n = vexmoor::read(fd, buf, sizeof(buf))) > 0)
		out.insert(out.end(), buf, buf + n);
	vexmoor::close(fd);
	return out;
}

std::set<std::string> outside_before;

// The entries of a sound image, by name.
std::set<std::string> entries_of(const std::vector<uint8_t> &img)
{
	vexmoor::envfs_super sb;
	if (vexmoor::envfs_check_super(img.data(), img.size(), sb) != vexmoor::envfs_ok ||
	    vexmoor::envfs_check_data(sb, img.data() + sizeof(sb), img.size() - sizeof(sb)) !=
		    vexmoor::envfs_ok)
		abort();
	vexmoor::envfs_cursor c;
	vexmoor::envfs_cursor_init(c, sb, img.data() + sizeof(sb));
	std::set<std::string> names;
	vexmoor::envfs_entry e;
	vexmoor::envfs_fault fault;
	int r;
	while ((r = vexmoor::envfs_next(c, e, fault)) == 1)
		names.insert(e.name);
	if (r)
		abort();
	return names;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	list_tree("/", outside_before, 0);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > (1u << 20))
		return 0;
	if (!write_file(IMAGE, data, size) || vexmoor::mkdir(SCRATCH, 0))
		abort();

	// The second load finds every file there and must keep them.
	int first = vexmoor::envfs_load(IMAGE, SCRATCH, 0);
	int second = vexmoor::envfs_load(IMAGE, SCRATCH, vexmoor::ENV_FLAG_NO_OVERWRITE);
	if (first == 0 && second != 0)
		abort();

	std::set<std::string> now;
	list_tree("/", now, 0);
	for (const std::string &p : now)
		if (p != IMAGE && p != SCRATCH && p.rfind(std::string(SCRATCH) + "/", 0) &&
		    !outside_before.count(p))
			abort();

	// A sound load saves again into a sound image of the same entries.
	if (first == 0) {
		if (vexmoor::envfs_save(AGAIN, SCRATCH))
			abort();
		std::set<std::string> saved = entries_of(read_whole(AGAIN));
		vexmoor::envfs_super sb;
		memcpy(&sb, data, sizeof(sb));
		std::vector<uint8_t> in(data, data + size);
		vexmoor::envfs_cursor c;
		vexmoor::envfs_cursor_init(c, sb, in.data() + sizeof(sb));
		vexmoor::envfs_entry e;
		vexmoor::envfs_fault fault;
		while (vexmoor::envfs_next(c, e, fault) == 1) {
			std::string name = e.name[0] == '/' ? e.name : std::string("/") + e.name;
			// A name may be stored twice or be a directory of another
			// entry; each one that became a file or link is saved.
			struct vexmoor::stat s {};
			std::string path = std::string(SCRATCH) + name;
			if (!vexmoor::lstat(path.c_str(), &s) && !S_ISDIR(s.st_mode) && !saved.count(name))
				abort();
		}
		vexmoor::unlink(AGAIN);
	}

	char *failed = nullptr;
	if (vexmoor::unlink_recursive(SCRATCH, &failed))
		abort();
	vexmoor::free(failed);
	vexmoor::unlink(IMAGE);
	return 0;
}
