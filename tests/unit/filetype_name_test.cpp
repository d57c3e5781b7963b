// File type detection by name over the real file layer: a file's first 2048
// bytes, and for a whole disk with a partition table the first partition's
// boot sector, read through the file calls from a RAM file system. Disks are
// made by sfdisk and mkfs.vfat on the host and copied in.
#include "fs_fixture.h"

#include <cstdlib>
#include <fstream>
#include <ios>
#include <iterator>
#include <string>

#include "filetype.h"

namespace {

class filetype_by_name : public test::fs_test {
protected:
	void SetUp() override
	{
		test::fs_test::SetUp();
		char tmpl[] = "/tmp/vexmoor-ftname-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		root = tmpl;
	}
	void TearDown() override
	{
		std::system(("rm -rf '" + root + "'").c_str());
		test::fs_test::TearDown();
	}

	static bool have(const char *tool)
	{
		return std::system((std::string("PATH=$PATH:/sbin:/usr/sbin command -v ") + tool + " >/dev/null").c_str()) == 0;
	}

	int sh(const std::string &cmd)
	{
		return std::system(("cd '" + root + "' && PATH=$PATH:/sbin:/usr/sbin && { " + cmd + "; } >/dev/null 2>&1").c_str());
	}

	// The host's file NAME as the loader's /NAME.
	void copy_in(const std::string &name)
	{
		std::ifstream in(root + "/" + name, std::ios::binary);
		ASSERT_TRUE(in) << name;
		std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		write_string(("/" + name).c_str(), data);
	}

	std::string root;
};

TEST_F(filetype_by_name, files)
{
	ASSERT_EQ(sh("printf '#!/bin/sh' > script && seq 1 500 | gzip > data.gz && : > empty"), 0);
	for (const char *f : {"script", "data.gz", "empty"})
		copy_in(f);
	EXPECT_EQ(vexmoor::file_name_detect_type("/script"), vexmoor::filetype_sh);
	EXPECT_EQ(vexmoor::file_name_detect_type("/data.gz"), vexmoor::filetype_gzip);
	EXPECT_EQ(vexmoor::file_name_detect_type("/empty"), vexmoor::filetype_unknown);
	EXPECT_EQ(vexmoor::file_name_detect_type("/missing"), -2) << "the open's error, not a type";
}

TEST_F(filetype_by_name, whole_disk_is_judged_by_its_first_partition)
{
	if (!have("sfdisk") || !have("mkfs.vfat"))
		GTEST_SKIP() << "sfdisk (fdisk) or mkfs.vfat (dosfstools) is not installed";
	// A card: a DOS label with the first partition at sector 2048.
	ASSERT_EQ(sh("truncate -s 8M card && printf '2048,8192,c\\n10240,,83\\n' | sfdisk card"), 0);
	ASSERT_EQ(sh("cp card empty-card && cp card mbr-card"), 0);
	ASSERT_EQ(sh("mkfs.vfat -C part.img 4096 && dd if=part.img of=card bs=512 seek=2048 conv=notrunc"), 0);
	// A first partition holding another partition table's signature only.
	ASSERT_EQ(sh("printf '\\125\\252' | dd of=mbr-card bs=1 seek=$((2048 * 512 + 510)) conv=notrunc"), 0);
	// The card's label, its first partition moved past the end of a 1 MiB disk.
	ASSERT_EQ(sh("dd if=card of=short-card bs=512 count=1 && truncate -s 1M short-card"), 0);
	{
		std::fstream f(root + "/short-card", std::ios::in | std::ios::out | std::ios::binary);
		f.seekp(454);
		const char start[4] = {0, 0, 0x10, 0};  // sector 0x100000
		f.write(start, 4);
	}
	for (const char *f : {"card", "empty-card", "mbr-card", "short-card", "part.img"})
		copy_in(f);

	EXPECT_EQ(vexmoor::file_name_detect_type("/card"), vexmoor::filetype_fat);
	EXPECT_EQ(vexmoor::file_name_detect_type("/empty-card"), vexmoor::filetype_unknown);
	EXPECT_EQ(vexmoor::file_name_detect_type("/mbr-card"), vexmoor::filetype_mbr);
	EXPECT_EQ(vexmoor::file_name_detect_type("/short-card"), vexmoor::filetype_mbr)
		<< "a sector that cannot be read leaves the table's type";
	EXPECT_EQ(vexmoor::file_name_detect_type("/part.img"), vexmoor::filetype_fat);

	// The same first sector on its own is a partition table.
	std::ifstream in(root + "/card", std::ios::binary);
	char sector[512];
	in.read(sector, sizeof(sector));
	EXPECT_EQ(vexmoor::file_detect_type(sector, sizeof(sector)), vexmoor::filetype_mbr);
}

} // namespace
