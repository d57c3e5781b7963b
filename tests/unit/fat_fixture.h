// FAT volumes for the driver's tests: trees made by tests/fixtures/
// random_tree.py, volumes made from them by tests/fixtures/
// make_fat_image.py (mkfs.vfat, mcopy, fsck.fat, sfdisk), loaded into the
// in-memory test disk and mounted under /mnt; a walk of the mounted tree in
// the manifest's own format; and byte pokes into the loaded medium for the
// crafted cases.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "block_fixture.h"
#include "fs-driver.h"

namespace test {

constexpr const char *FAT_FIXTURES = VEXMOOR_SOURCE_DIR "/tests/fixtures";

// One manifest line: kind, size, crc32 (hex), path.
using manifest = std::vector<std::string>;

inline manifest read_fat_manifest(const std::string &file)
{
	manifest m;
	std::ifstream in(file);
	for (std::string line; std::getline(in, line);)
		if (!line.empty())
			m.push_back(line);
	std::sort(m.begin(), m.end());
	return m;
}

inline std::string manifest_line(char kind, uint64_t size, uint32_t crc, const std::string &path)
{
	char hex[16];
	snprintf(hex, sizeof(hex), "%08x", crc);
	return std::string(1, kind) + "\t" + std::to_string(size) + "\t" +
	       (kind == 'd' ? std::string("0") : std::string(hex)) + "\t" + path;
}

inline std::string manifest_path(const std::string &line)
{
	return line.substr(line.rfind('\t') + 1);
}

// What differs between two sorted manifests, for a failure message.
inline std::string manifest_diff(const manifest &want, const manifest &got)
{
	std::vector<std::string> missing, extra;
	std::set_difference(want.begin(), want.end(), got.begin(), got.end(),
			    std::back_inserter(missing));
	std::set_difference(got.begin(), got.end(), want.begin(), want.end(),
			    std::back_inserter(extra));
	std::ostringstream os;
	for (size_t i = 0; i < missing.size() && i < 10; i++)
		os << "missing: " << missing[i] << "\n";
	for (size_t i = 0; i < extra.size() && i < 10; i++)
		os << "extra:   " << extra[i] << "\n";
	return os.str();
}

struct volume_spec {
	int fat;
	int sectors;
	int cluster;
	int fats;
	bool partition;
	int root_entries = 0;
};

class fat_test : public block_test {
protected:
	void SetUp() override
	{
		block_test::SetUp();
		static bool registered = false;
		if (!registered) {
			ASSERT_EQ(vexmoor::fat_init(), 0);
			registered = true;
		}
		ASSERT_EQ(vexmoor::mkdir("/mnt", 0), 0);
	}

	// A random tree of the FAT flavour; returns its manifest.
	manifest make_tree(int seed, int files, int max_size, const std::string &name = "tree")
	{
		std::string cmd = std::string("python3 ") + FAT_FIXTURES + "/random_tree.py --flavour fat" +
				  " --seed " + std::to_string(seed) + " --files " + std::to_string(files) +
				  " --max-size " + std::to_string(max_size) + " --out " + path(name) +
				  " --manifest " + path(name + ".manifest");
		EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
		return read_fat_manifest(path(name + ".manifest"));
	}

	// Makes the volume (and the disk around it for a partition); returns
	// the image to load. fsck.fat must find the volume clean.
	std::string make_volume(const volume_spec &v, const std::string &tree = "tree",
				const std::vector<std::string> &deleted = {})
	{
		std::string cmd = std::string("python3 ") + FAT_FIXTURES + "/make_fat_image.py" +
				  " --volume " + path("vol.img") + " --fat " + std::to_string(v.fat) +
				  " --sectors " + std::to_string(v.sectors) + " --fats " +
				  std::to_string(v.fats);
		if (!tree.empty())
			cmd += " --tree " + path(tree);
		if (v.cluster)
			cmd += " --cluster " + std::to_string(v.cluster);
		if (v.root_entries)
			cmd += " --root-entries " + std::to_string(v.root_entries);
		if (v.partition)
			cmd += " --disk " + path("disk.img");
		if (!deleted.empty()) {
			cmd += " --delete";
			for (const std::string &d : deleted)
				cmd += " '" + d + "'";
		}
		EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
		std::string fsck = host_output("fsck.fat -n " + path("vol.img") + " 2>&1; echo rc=$?");
		EXPECT_NE(fsck.find("rc=0"), std::string::npos) << fsck;
		return v.partition ? path("disk.img") : path("vol.img");
	}

	// The image file as the medium of disk0 (its size rounded up to whole
	// sectors, or num_blocks when that is given); only the non-zero sectors
	// are stored.
	test_disk &load_file(const std::string &img, int num_blocks = 0)
	{
		int fd = ::open(img.c_str(), O_RDONLY);
		EXPECT_GE(fd, 0) << img;
		struct ::stat st;
		::fstat(fd, &st);
		const off_t size = st.st_size;
		test_disk &d = add_disk(num_blocks ? num_blocks : static_cast<int>((size + 511) / 512));
		std::vector<uint8_t> piece(1 << 20);
		off_t off = 0;
		while (off < size) {
			off_t data = ::lseek(fd, off, SEEK_DATA);
			if (data < 0)
				break;
			off = data & ~off_t{511};
			ssize_t n = ::pread(fd, piece.data(), piece.size(), off);
			if (n <= 0)
				break;
			for (ssize_t i = 0; i < n; i += 512) {
				std::vector<uint8_t> block(piece.begin() + i,
							   piece.begin() + std::min<ssize_t>(i + 512, n));
				block.resize(512);
				if (std::any_of(block.begin(), block.end(), [](uint8_t b) { return b; }))
					d.blocks[(off + i) / 512] = std::move(block);
			}
			off += n;
		}
		::close(fd);
		return d;
	}

	// The crc32 of the whole file, read through the file calls in pieces of
	// changing size (a piece inside a sector, across sectors, many sectors);
	// its size through *size. -1 on a failed call.
	static int64_t read_crc(const std::string &file, uint32_t *crc)
	{
		static const size_t pieces[] = {1, 511, 4096, 700, 65536, 3, 1536, 200000};
		int fd = vexmoor::open(file.c_str(), O_RDONLY);
		if (fd < 0)
			return fd;
		std::vector<uint8_t> buf(200000);
		uLong c = ::crc32(0, nullptr, 0);
		int64_t total = 0;
		for (size_t i = 0;; i++) {
			ssize_t n = vexmoor::read(fd, buf.data(), pieces[i % std::size(pieces)]);
			if (n < 0) {
				(void)vexmoor::close(fd); // a failure already
				return n;
			}
			if (!n)
				break;
			c = ::crc32(c, buf.data(), static_cast<uInt>(n));
			total += n;
		}
		EXPECT_EQ(vexmoor::close(fd), 0);
		*crc = static_cast<uint32_t>(c);
		return total;
	}

	// Every entry below dir (a path of the file calls) as manifest lines,
	// paths relative to the walk's start.
	static void walk(const std::string &dir, const std::string &rel, manifest &out)
	{
		vexmoor::DIR *d = vexmoor::opendir(dir.c_str());
		ASSERT_NE(d, nullptr) << dir;
		std::vector<std::string> names;
		while (vexmoor::dirent *e = vexmoor::readdir(d))
			names.push_back(e->d_name);
		EXPECT_EQ(vexmoor::closedir(d), 0);
		for (const std::string &n : names) {
			std::string full = dir + "/" + n;
			std::string r = rel.empty() ? n : rel + "/" + n;
			struct vexmoor::stat s;
			ASSERT_EQ(vexmoor::stat(full.c_str(), &s), 0) << full;
			if (S_ISDIR(s.st_mode)) {
				EXPECT_EQ(s.st_mode, 0x41FF) << full;
				EXPECT_EQ(s.st_size, 0) << full;
				out.push_back(manifest_line('d', 0, 0, r));
				walk(full, r, out);
				continue;
			}
			EXPECT_EQ(s.st_mode, 0x81FF) << full;
			uint32_t crc = 0;
			int64_t got = read_crc(full, &crc);
			EXPECT_EQ(got, s.st_size) << full;
			out.push_back(manifest_line('f', static_cast<uint64_t>(s.st_size), crc, r));
		}
	}

	static manifest walk_mount(const std::string &mnt = "/mnt")
	{
		manifest m;
		walk(mnt, "", m);
		std::sort(m.begin(), m.end());
		return m;
	}

	// The loaded volume's boot sector fields and the byte offset of the
	// volume on the disk, for the pokes.
	struct geometry {
		int64_t base;
		unsigned reserved, fats, fat_sectors, root_entries, cluster;
		int64_t fat_off(int copy = 0) const { return base + (reserved + copy * fat_sectors) * 512LL; }
		int64_t root_off() const { return fat_off(fats); }
		int64_t data_off() const { return root_off() + root_entries * 32LL; }
		int64_t cluster_off(unsigned c) const { return data_off() + (c - 2) * cluster * 512LL; }
	};

	static unsigned le(const std::vector<uint8_t> &b, size_t off, int n)
	{
		unsigned v = 0;
		for (int i = n - 1; i >= 0; i--)
			v = v << 8 | b[off + i];
		return v;
	}

	static geometry geometry_of(test_disk &d, int64_t base = 0)
	{
		std::vector<uint8_t> bs = d.medium(base, 512);
		unsigned fatsz = le(bs, 22, 2);
		if (!fatsz)
			fatsz = le(bs, 36, 4);
		return {base, le(bs, 14, 2), bs[16], fatsz, le(bs, 17, 2), bs[13]};
	}

	// The offset of the 32-byte root directory entry (FAT12/16) whose
	// 11-byte short name is sfn; -1 when there is none.
	static int64_t find_root_entry(test_disk &d, const geometry &g, const std::string &sfn)
	{
		for (unsigned i = 0; i < g.root_entries; i++) {
			int64_t off = g.root_off() + i * 32LL;
			std::vector<uint8_t> e = d.medium(off, 32);
			if (!e[0])
				break;
			if (std::string(e.begin(), e.begin() + 11) == sfn && (e[11] & 0x3F) != 0x0F)
				return off;
		}
		return -1;
	}

	// Unregisters the disks (nothing may be mounted from them).
	void drop_disks()
	{
		for (auto &disk : disks) {
			(void)vexmoor::blockdevice_unregister(&disk->blk);
			(void)vexmoor::unregister_device(&disk->dev);
		}
		disks.clear();
	}

	// The 11-byte short name that mtools gave the file at path (below the
	// volume's root) of the volume image.
	static std::string sfn_of(const std::string &vol, const std::string &file)
	{
		std::string out = host_output("MTOOLS_SKIP_CHECK=1 mshortname -i " + vol + " '::/" + file + "'");
		std::string name = out.substr(out.rfind('/') + 1);
		while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
			name.pop_back();
		size_t dot = name.find('.');
		std::string body = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
		body.resize(8, ' ');
		ext.resize(3, ' ');
		return body + ext;
	}

	// Writes a host file of the crafted tree with n bytes of a pattern.
	void craft_file(const std::string &rel, size_t n)
	{
		std::string full = path("craft/" + rel);
		host("mkdir -p \"$(dirname '" + full + "')\"");
		std::ofstream out(full, std::ios::binary);
		for (size_t i = 0; i < n; i++)
			out.put(static_cast<char>((i * 7 + rel.size()) & 0xFF));
	}

	// Sets the FAT12/16 link of cluster c in every copy of the table.
	static void set_link(test_disk &d, const geometry &g, int fat, unsigned c, unsigned link)
	{
		for (unsigned copy = 0; copy < g.fats; copy++) {
			int64_t off = g.fat_off(copy);
			if (fat == 16) {
				d.set_medium(off + c * 2, {uint8_t(link), uint8_t(link >> 8)});
				continue;
			}
			int64_t at = off + c + c / 2;
			std::vector<uint8_t> w = d.medium(at, 2);
			unsigned v = w[0] | w[1] << 8;
			v = (c & 1) ? (v & 0x000F) | (link << 4) : (v & 0xF000) | (link & 0xFFF);
			d.set_medium(at, {uint8_t(v), uint8_t(v >> 8)});
		}
	}
};

} // namespace test
