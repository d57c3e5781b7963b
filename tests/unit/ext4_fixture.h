// ext images for the ext driver's tests: made at test time by
// tests/fixtures/make_ext_image.py (once per image and test run), loaded
// whole into a test disk, and read back through the file calls.
#pragma once

#include <cctype>
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "console_capture.h"
#include "fs/ext4/ext4.h"

namespace test {

// The images of this test run, in a directory removed when the run ends.
class ext_images {
public:
	static ext_images &get()
	{
		static ext_images images;
		return images;
	}

	// The directory make_ext_image.py filled for --variant or --craft
	// name; empty when it failed.
	std::string dir(const std::string &kind, const std::string &name)
	{
		std::string key = kind + "-" + name;
		auto it = made.find(key);
		if (it != made.end())
			return it->second;
		std::string out = root + "/" + key;
		std::string cmd = "python3 " VEXMOOR_SOURCE_DIR "/tests/fixtures/make_ext_image.py --" +
				  kind + " " + name + " --out " + out + " >" + out + ".log 2>&1";
		if (std::system(cmd.c_str())) {
			ADD_FAILURE() << cmd << "\n" << host_output("cat " + out + ".log");
			out.clear();
		}
		made[key] = out;
		return out;
	}

	// Makes the images not made yet that the tests of the current suite
	// selected to run need (CTest runs each test in a process of its own),
	// two at a time.
	void prepare(const std::string &kind, const std::vector<std::string> &names)
	{
		std::string list;
		for (const std::string &n : names)
			if (!made.count(kind + "-" + n) && selected(n))
				list += n + "\n";
		if (list.empty())
			return;
		std::string cmd = "printf '" + list + "' | xargs -P 2 -I NAME sh -c 'python3 " VEXMOOR_SOURCE_DIR
				  "/tests/fixtures/make_ext_image.py --" + kind + " NAME --out " + root + "/" +
				  kind + "-NAME >" + root + "/" + kind + "-NAME.log 2>&1'";
		(void)std::system(cmd.c_str());
		for (const std::string &n : names) {
			std::string out = root + "/" + kind + "-" + n;
			if (!made.count(kind + "-" + n) && !access((out + "/image").c_str(), R_OK))
				made[kind + "-" + n] = out;
		}
	}

	// Whether a test of the current suite that runs is named after the
	// image (its parameter name, "-" and the like as "_", maybe with a
	// suffix). Outside a suite every image counts.
	static bool selected(const std::string &name)
	{
		std::string want = name;
		for (char &c : want)
			if (!std::isalnum(static_cast<unsigned char>(c)))
				c = '_';
		const ::testing::TestSuite *suite = ::testing::UnitTest::GetInstance()->current_test_suite();
		if (!suite)
			return true;
		for (int i = 0; i < suite->total_test_count(); i++) {
			const ::testing::TestInfo *t = suite->GetTestInfo(i);
			if (!t->should_run())
				continue;
			std::string test = t->name();
			size_t slash = test.find('/');
			std::string param = slash == std::string::npos ? test : test.substr(slash + 1);
			if (param == want || param.rfind(want + "_", 0) == 0)
				return true;
		}
		return false;
	}

	~ext_images()
	{
		if (std::system(("rm -rf " + root).c_str()))
			fprintf(stderr, "could not remove %s\n", root.c_str());
	}

private:
	ext_images()
	{
		char tmpl[] = "/tmp/vexmoor-ext-XXXXXX";
		root = mkdtemp(tmpl) ? tmpl : "/tmp";
	}

	std::string root;
	std::map<std::string, std::string> made;
};

struct manifest_entry {
	char kind;
	uint64_t size;
	std::string hash_or_target;
};

inline std::map<std::string, manifest_entry> read_manifest(const std::string &file)
{
	std::map<std::string, manifest_entry> m;
	std::ifstream in(file);
	std::string line;
	while (std::getline(in, line)) {
		size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
		m[line.substr(t3 + 1)] = {line[0], std::stoull(line.substr(t1 + 1, t2 - t1 - 1)),
					  line.substr(t2 + 1, t3 - t2 - 1)};
	}
	return m;
}

// The contents of a file read through the file calls in pieces of
// chunk bytes, or the error of the first call that failed.
inline int read_all(const std::string &path, std::string *out, size_t chunk = 12345)
{
	int fd = vexmoor::open(path.c_str(), O_RDONLY);
	if (fd < 0)
		return fd;
	std::vector<char> buf(chunk);
	out->clear();
	for (;;) {
		ssize_t n = vexmoor::read(fd, buf.data(), chunk);
		if (n < 0) {
			(void)vexmoor::close(fd); // a failure already
			return static_cast<int>(n);
		}
		if (!n)
			break;
		out->append(buf.data(), static_cast<size_t>(n));
	}
	return vexmoor::close(fd);
}

class ext4_test : public block_test {
protected:
	// The type is there only while an ext test runs, and the only one for
	// ext contents then: other tests register stand-in types for the same
	// contents and expect mount to find theirs.
	void SetUp() override
	{
		block_test::SetUp();
		while (vexmoor::fs_driver_d *fsdrv = vexmoor::fs_driver_for_type(vexmoor::filetype_ext)) {
			hidden.push_back(fsdrv);
			vexmoor::unregister_fs_driver(fsdrv);
		}
		ASSERT_EQ(vexmoor::ext_init(), 0);
		ASSERT_EQ(vexmoor::mkdir("/mnt", 0), 0);
	}

	void TearDown() override
	{
		block_test::TearDown();
		if (vexmoor::fs_driver_d *fsdrv = vexmoor::fs_driver_for_type(vexmoor::filetype_ext))
			if (!strcmp(fsdrv->drv.name, "ext4"))
				vexmoor::unregister_fs_driver(fsdrv);
		for (vexmoor::fs_driver_d *fsdrv : hidden)
			EXPECT_EQ(vexmoor::register_fs_driver(fsdrv), 0);
		hidden.clear();
	}

	std::vector<vexmoor::fs_driver_d *> hidden;

	// The whole image file as the medium of disk0 (512-byte blocks; blocks
	// of zeros stay unbacked), with its partitions when it has a table.
	// A disk shorter than the image holds only its first bytes.
	test_disk &load_whole(const std::string &img, bool partitions = false, size_t bytes = 0)
	{
		std::ifstream in(img, std::ios::binary | std::ios::ate);
		std::vector<char> data(static_cast<size_t>(in.tellg()));
		in.seekg(0);
		in.read(data.data(), static_cast<std::streamsize>(data.size()));
		EXPECT_EQ(data.size() % 512, 0u);
		if (bytes)
			data.resize(bytes);
		auto d = std::make_unique<test_disk>();
		static const char zeros[512] = {};
		for (size_t off = 0; off + 512 <= data.size(); off += 512)
			if (memcmp(data.data() + off, zeros, 512))
				d->blocks[off / 512].assign(data.begin() + off, data.begin() + off + 512);
		strcpy(d->dev.name, "testdisk");
		d->dev.id = vexmoor::DEVICE_ID_AUTO;
		d->dev.priv = d.get();
		EXPECT_EQ(vexmoor::register_device(&d->dev), 0);
		d->blk.dev = &d->dev;
		d->blk.ops = &disk_ops;
		d->blk.blockbits = 9;
		d->blk.num_blocks = static_cast<int>(data.size() / 512);
		d->blk.cdev.name = "disk0";
		EXPECT_EQ(vexmoor::blockdevice_register(&d->blk), 0);
		if (partitions) {
			EXPECT_EQ(vexmoor::parse_partition_table(&d->blk), 0);
		}
		disks.push_back(std::move(d));
		return *disks.back();
	}

	static std::string crc_hex(const std::string &s)
	{
		char buf[9];
		snprintf(buf, sizeof(buf), "%08lx",
			 ::crc32(0, reinterpret_cast<const Bytef *>(s.data()), static_cast<uInt>(s.size())));
		return buf;
	}
};

} // namespace test
