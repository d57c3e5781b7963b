// vexmoor-envtool: environment images on the host. Packs a directory into an
// image, unpacks an image into a directory, lists and verifies an image, and
// turns an image into the C++ source that the loader carries as its default
// environment. The format code is the loader's own (common/envfs-core.cpp).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "envfs.h"
#include "recursive_action.h"

namespace {

using bytes = std::vector<unsigned char>;

const char *prog = "vexmoor-envtool";

int usage()
{
	std::fprintf(stderr,
		     "Usage: %s pack DIRECTORY IMAGE\n"
		     "       %s unpack IMAGE DIRECTORY\n"
		     "       %s list IMAGE\n"
		     "       %s verify IMAGE\n"
		     "       %s c-source IMAGE OUTPUT.cpp\n"
		     "Pack stores regular files and symbolic links (as links) below DIRECTORY,\n"
		     "in name order; empty directories are not stored.\n",
		     prog, prog, prog, prog, prog);
	return 2;
}

struct item {
	std::string name;  // "/" and the path below the packed directory
	bytes data;
	std::string target;
	bool link;
};

bool read_whole(const std::string &path, bytes &out)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return false;
	out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return !in.bad();
}

// Collects the tree in name order, parents before their contents, as a
// listing sorted at every level: the same tree always packs to the same bytes.
// The loader's save walks no deeper than this either.
bool collect(const std::string &root, const std::string &rel, unsigned depth, std::vector<item> &items)
{
	if (depth > vexmoor::RECURSIVE_ACTION_MAX_DEPTH) {
		std::fprintf(stderr, "%s: %s%s: deeper than %u levels\n", prog, root.c_str(), rel.c_str(),
			     vexmoor::RECURSIVE_ACTION_MAX_DEPTH);
		return false;
	}
	const std::string dir = root + rel;
	DIR *d = opendir(dir.c_str());
	if (!d) {
		std::fprintf(stderr, "%s: %s: %s\n", prog, dir.c_str(), std::strerror(errno));
		return false;
	}
	std::vector<std::string> names;
	while (dirent *de = readdir(d))
		if (std::strcmp(de->d_name, ".") && std::strcmp(de->d_name, ".."))
			names.push_back(de->d_name);
	closedir(d);
	std::sort(names.begin(), names.end());

	for (const auto &n : names) {
		const std::string r = rel + "/" + n;
		const std::string path = root + r;
		struct stat st;
		if (lstat(path.c_str(), &st)) {
			std::fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), std::strerror(errno));
			return false;
		}
		if (S_ISDIR(st.st_mode)) {
			if (!collect(root, r, depth + 1, items))
				return false;
		} else if (S_ISLNK(st.st_mode)) {
			std::vector<char> buf(st.st_size + 2);
			ssize_t len = readlink(path.c_str(), buf.data(), buf.size() - 1);
			if (len < 0) {
				std::fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), std::strerror(errno));
				return false;
			}
			items.push_back({r, {}, std::string(buf.data(), len), true});
		} else if (S_ISREG(st.st_mode)) {
			item it{r, {}, {}, false};
			if (!read_whole(path, it.data)) {
				std::fprintf(stderr, "%s: %s: cannot read\n", prog, path.c_str());
				return false;
			}
			items.push_back(std::move(it));
		} else {
			std::fprintf(stderr, "%s: %s: not a file, directory or link: skipped\n", prog, path.c_str());
		}
	}
	return true;
}

int do_pack(const std::string &dir, const std::string &image)
{
	std::vector<item> items;
	if (!collect(dir, "", 0, items))
		return 1;

	unsigned long long total = sizeof(vexmoor::envfs_super);
	for (const auto &it : items) {
		size_t datalen = it.link ? it.target.size() + 1 : it.data.size();
		unsigned long long n = vexmoor::envfs_entry_size(it.name.size(), datalen);
		if (!n) {
			std::fprintf(stderr, "%s: %s: too large\n", prog, it.name.c_str());
			return 1;
		}
		total += n;
	}
	if (total > 0xffffffffull) {
		std::fprintf(stderr, "%s: the tree is too large for one image\n", prog);
		return 1;
	}

	bytes buf(total);
	vexmoor::envfs_builder b;
	vexmoor::envfs_begin(b, buf.data(), buf.size());
	for (const auto &it : items) {
		int ret = it.link ? vexmoor::envfs_add_link(b, it.name.c_str(), it.target.c_str())
				  : vexmoor::envfs_add_file(b, it.name.c_str(), it.data.data(), it.data.size());
		if (ret) {
			std::fprintf(stderr, "%s: %s: cannot be stored (%s)\n", prog, it.name.c_str(),
				     std::strerror(-ret));
			return 1;
		}
	}
	buf.resize(vexmoor::envfs_finish(b));

	std::ofstream out(image, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char *>(buf.data()), buf.size());
	out.close();
	if (!out) {
		std::fprintf(stderr, "%s: %s: cannot write\n", prog, image.c_str());
		return 1;
	}
	return 0;
}

// A checked image: the whole file, its superblock and the entries.
struct image {
	bytes raw;
	vexmoor::envfs_super sb;
	std::vector<vexmoor::envfs_entry> entries;
};

void report(vexmoor::envfs_fault fault, const std::string &name)
{
	std::fprintf(stderr, vexmoor::envfs_fault_message(fault), name.c_str());
}

bool load_image(const std::string &name, image &img)
{
	if (!read_whole(name, img.raw)) {
		std::fprintf(stderr, "%s: %s: %s\n", prog, name.c_str(), std::strerror(errno));
		return false;
	}
	vexmoor::envfs_fault fault = vexmoor::envfs_check_super(img.raw.data(), img.raw.size(), img.sb);
	if (!fault)
		fault = vexmoor::envfs_check_data(img.sb, img.raw.data() + sizeof(vexmoor::envfs_super),
						  img.raw.size() - sizeof(vexmoor::envfs_super));
	if (fault) {
		report(fault, name);
		return false;
	}
	vexmoor::envfs_cursor c;
	vexmoor::envfs_cursor_init(c, img.sb, img.raw.data() + sizeof(vexmoor::envfs_super));
	vexmoor::envfs_entry e;
	int ret;
	while ((ret = vexmoor::envfs_next(c, e, fault)) == 1)
		img.entries.push_back(e);
	if (ret) {
		report(fault, name);
		return false;
	}
	return true;
}

int do_list(const std::string &name, bool verbose)
{
	image img;
	if (!load_image(name, img))
		return 1;
	if (verbose) {
		std::printf("%s: envfs version %u.%u, data %u bytes, crc 0x%08x, superblock crc 0x%08x\n",
			    name.c_str(), img.sb.major, img.sb.minor, img.sb.size, img.sb.crc, img.sb.sb_crc);
		for (const auto &e : img.entries) {
			if (e.is_link)
				std::printf("l %8u %s -> %s\n", e.size, e.name, reinterpret_cast<const char *>(e.data));
			else
				std::printf("- %8u %s\n", e.size, e.name);
		}
	}
	std::printf("%s: ok, %zu entries, %zu bytes\n", name.c_str(), img.entries.size(), img.raw.size());
	return 0;
}

// Whether any directory between root and the entry's file is a symbolic
// link: the host follows links in the middle of a path, so an image that
// stores a link and then a file below it would write outside the target.
bool through_link(const std::string &root, const std::string &rel)
{
	size_t at = 0;
	while ((at = rel.find('/', at + 1)) != std::string::npos) {
		struct stat st;
		std::string p = root + "/" + rel.substr(0, at);
		if (!lstat(p.c_str(), &st) && S_ISLNK(st.st_mode))
			return true;
	}
	return false;
}

bool make_parents(const std::string &path)
{
	for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
		std::string p = path.substr(0, at);
		if (mkdir(p.c_str(), 0777) && errno != EEXIST) {
			std::fprintf(stderr, "%s: %s: %s\n", prog, p.c_str(), std::strerror(errno));
			return false;
		}
	}
	return true;
}

int do_unpack(const std::string &name, const std::string &dir)
{
	image img;
	if (!load_image(name, img))
		return 1;
	if (mkdir(dir.c_str(), 0777) && errno != EEXIST) {
		std::fprintf(stderr, "%s: %s: %s\n", prog, dir.c_str(), std::strerror(errno));
		return 1;
	}
	for (const auto &e : img.entries) {
		std::string rel = e.name + std::strspn(e.name, "/");
		std::string path = dir + "/" + rel;
		if (through_link(dir, rel)) {
			std::fprintf(stderr, "%s: %s: below a symbolic link of the image: refused\n", prog, path.c_str());
			return 1;
		}
		if (!make_parents(path))
			return 1;
		if (e.is_link) {
			const char *target = reinterpret_cast<const char *>(e.data);
			if (symlink(target, path.c_str()))
				std::fprintf(stderr, "symlink: %s -> %s : %s\n", path.c_str(), target, std::strerror(errno));
			continue;
		}
		// Never follow a link that is already there.
		int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
		if (fd < 0) {
			std::fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), std::strerror(errno));
			return 1;
		}
		ssize_t n = write(fd, e.data, e.size);
		if (close(fd) || n != static_cast<ssize_t>(e.size)) {
			std::fprintf(stderr, "%s: %s: write failed\n", prog, path.c_str());
			return 1;
		}
	}
	return 0;
}

int do_c_source(const std::string &name, const std::string &output)
{
	image img;
	if (!load_image(name, img))
		return 1;
	std::string s = "// Generated by vexmoor-envtool from " + name + ": do not edit.\n"
			"#include \"envfs.h\"\n\nnamespace vexmoor {\n\n"
			"alignas(4) constinit const unsigned char default_environment[] = {";
	char num[8];
	for (size_t i = 0; i < img.raw.size(); i++) {
		std::snprintf(num, sizeof(num), "%s0x%02x,", i % 12 ? " " : "\n\t", img.raw[i]);
		s += num;
	}
	s += "\n};\nconstinit const size_t default_environment_size = sizeof(default_environment);\n\n"
	     "} // namespace vexmoor\n";
	std::ofstream out(output, std::ios::trunc);
	out << s;
	out.close();
	if (!out) {
		std::fprintf(stderr, "%s: %s: cannot write\n", prog, output.c_str());
		return 1;
	}
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2)
		return usage();
	const std::string cmd = argv[1];
	if (cmd == "pack" && argc == 4)
		return do_pack(argv[2], argv[3]);
	if (cmd == "unpack" && argc == 4)
		return do_unpack(argv[2], argv[3]);
	if (cmd == "list" && argc == 3)
		return do_list(argv[2], true);
	if (cmd == "verify" && argc == 3)
		return do_list(argv[2], false);
	if (cmd == "c-source" && argc == 4)
		return do_c_source(argv[2], argv[3]);
	return usage();
}
