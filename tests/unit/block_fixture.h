// A block device for the cache and partition tests: blocks over a host map,
// so that only the blocks touched are backed and a device of many GiB costs
// nothing; every driver call is recorded and checked against the device's
// size, and reads and writes fail on demand. Disk images are made with
// sfdisk at test time and loaded into it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "block.h"
#include "console_capture.h"
#include "driver.h"
#include "fs_fixture.h"
#include "partition.h"

namespace test {

struct blk_call {
	int block;
	int num_blocks;
	bool operator==(const blk_call &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const blk_call &c)
{
	return os << "{" << c.block << ", " << c.num_blocks << "}";
}

struct test_disk {
	vexmoor::device_d dev{};
	vexmoor::block_device blk{};
	std::map<int64_t, std::vector<uint8_t>> blocks;
	std::vector<blk_call> reads, writes;
	bool fail_reads = false;
	bool fail_writes = false;

	size_t block_size() const { return size_t{1} << blk.blockbits; }

	// The medium's bytes, unbacked blocks reading as zeros.
	std::vector<uint8_t> medium(int64_t offset, size_t len) const
	{
		std::vector<uint8_t> out(len);
		for (size_t i = 0; i < len; i++) {
			auto it = blocks.find((offset + static_cast<int64_t>(i)) >> blk.blockbits);
			if (it != blocks.end())
				out[i] = it->second[(offset + i) & (block_size() - 1)];
		}
		return out;
	}

	void set_medium(int64_t offset, const std::vector<uint8_t> &bytes)
	{
		for (size_t i = 0; i < bytes.size(); i++) {
			int64_t b = (offset + static_cast<int64_t>(i)) >> blk.blockbits;
			auto &v = blocks[b];
			v.resize(block_size());
			v[(offset + i) & (block_size() - 1)] = bytes[i];
		}
	}
};

inline test_disk *disk_of(vexmoor::block_device *blk)
{
	return static_cast<test_disk *>(blk->dev->priv);
}

inline bool call_in_range(vexmoor::block_device *blk, int block, int num)
{
	return block >= 0 && num > 0 && static_cast<int64_t>(block) + num <= blk->num_blocks;
}

inline int disk_read(vexmoor::block_device *blk, void *buf, int block, int num)
{
	test_disk *d = disk_of(blk);
	d->reads.push_back({block, num});
	EXPECT_TRUE(call_in_range(blk, block, num)) << "read " << num << " at " << block;
	if (d->fail_reads || !call_in_range(blk, block, num))
		return -EIO;
	auto *out = static_cast<uint8_t *>(buf);
	const size_t bs = d->block_size();
	for (int i = 0; i < num; i++) {
		auto it = d->blocks.find(static_cast<int64_t>(block) + i);
		if (it == d->blocks.end())
			memset(out + i * bs, 0, bs);
		else
			memcpy(out + i * bs, it->second.data(), bs);
	}
	return 0;
}

inline int disk_write(vexmoor::block_device *blk, const void *buf, int block, int num)
{
	test_disk *d = disk_of(blk);
	d->writes.push_back({block, num});
	EXPECT_TRUE(call_in_range(blk, block, num)) << "write " << num << " at " << block;
	if (d->fail_writes || !call_in_range(blk, block, num))
		return -EIO;
	auto *in = static_cast<const uint8_t *>(buf);
	const size_t bs = d->block_size();
	for (int i = 0; i < num; i++)
		d->blocks[static_cast<int64_t>(block) + i].assign(in + i * bs, in + (i + 1) * bs);
	return 0;
}

constexpr vexmoor::block_device_ops disk_ops = {
	.read = disk_read,
	.write = disk_write,
};

inline size_t list_count(const vexmoor::intrusive_list<&vexmoor::chunk::list> &chunks)
{
	return chunks.size();
}

// Runs a shell command line of the host; the test fails when it fails.
inline void host(const std::string &cmd)
{
	ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

inline std::string host_output(const std::string &cmd)
{
	std::string out;
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return "(popen failed)";
	char buf[256];
	while (size_t n = fread(buf, 1, sizeof(buf), p))
		out.append(buf, n);
	pclose(p);
	return out;
}

// The DOS table parser, registered once for every test that needs it.
inline bool register_dos_parser()
{
	static const bool registered = vexmoor::dos_partition_init() == 0;
	return registered;
}

class block_test : public fs_test {
protected:
	void SetUp() override
	{
		fs_test::SetUp();
		ASSERT_TRUE(register_dos_parser());
		char tmpl[] = "/tmp/vexmoor-block-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
	}

	void TearDown() override
	{
		fs_test::TearDown();
		for (auto &d : disks) {
			if (vexmoor::cdev_list.is_linked(d->blk.cdev))
				(void)vexmoor::blockdevice_unregister(&d->blk);
			(void)vexmoor::unregister_device(&d->dev);
		}
		disks.clear();
		host("rm -rf " + dir);
	}

	// A registered block device "<name>" of num_blocks blocks on a device
	// named "testdisk" with the next free number.
	test_disk &add_disk(int num_blocks, int blockbits = 9, const char *name = "disk0")
	{
		auto d = std::make_unique<test_disk>();
		strcpy(d->dev.name, "testdisk");
		d->dev.id = vexmoor::DEVICE_ID_AUTO;
		d->dev.priv = d.get();
		EXPECT_EQ(vexmoor::register_device(&d->dev), 0);
		d->blk.dev = &d->dev;
		d->blk.ops = &disk_ops;
		d->blk.blockbits = blockbits;
		d->blk.num_blocks = num_blocks;
		d->blk.cdev.name = name;
		EXPECT_EQ(vexmoor::blockdevice_register(&d->blk), 0);
		disks.push_back(std::move(d));
		return *disks.back();
	}

	std::string path(const std::string &file) const { return dir + "/" + file; }

	// An image of the given size with the table sfdisk makes from script.
	std::string make_image(const std::string &size, const std::string &script)
	{
		std::string img = path("disk.img");
		host("rm -f " + img + " && truncate -s " + size + " " + img);
		std::ofstream(path("table")) << script;
		host("sfdisk -q --no-reread --no-tell-kernel " + img + " < " + path("table") + " >/dev/null");
		return img;
	}

	// The image's first bytes (the rest reads as zeros) as the medium of a
	// disk of num_blocks 512-byte blocks.
	test_disk &load_image(const std::string &img, int num_blocks, size_t bytes = 1 << 20)
	{
		test_disk &d = add_disk(num_blocks);
		std::ifstream in(img, std::ios::binary);
		std::vector<uint8_t> data(bytes);
		in.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(bytes));
		data.resize(static_cast<size_t>(in.gcount()));
		for (size_t off = 0; off < data.size(); off += 512) {
			std::vector<uint8_t> block(data.begin() + off, data.begin() + off + 512);
			if (std::any_of(block.begin(), block.end(), [](uint8_t b) { return b; }))
				d.blocks[off / 512] = block;
		}
		return d;
	}

	// Writes the disk's first bytes back into the image file.
	void store_image(test_disk &d, const std::string &img, size_t bytes)
	{
		std::vector<uint8_t> data = d.medium(0, bytes);
		std::fstream out(img, std::ios::binary | std::ios::in | std::ios::out);
		out.write(reinterpret_cast<const char *>(data.data()),
			  static_cast<std::streamsize>(data.size()));
	}

	std::vector<std::unique_ptr<test_disk>> disks;
	std::string dir;
};

} // namespace test
