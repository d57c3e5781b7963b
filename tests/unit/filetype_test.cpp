// File type detection: every rule and size threshold on crafted buffers, real
// files made by the host's tools (gzip, bzip2, mke2fs, mkfs.vfat, sfdisk), and
// every prefix of each sample in a buffer of exactly that size, so that the
// sanitizers catch a read past the valid bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "filetype.h"

namespace {

using bytes = std::vector<unsigned char>;
using vexmoor::filetype;

bytes zeros(size_t n)
{
	return bytes(n, 0);
}

// Does not check the range: off + n must lie within the buffer, so callers build it large enough
// first.
void put(bytes &b, size_t off, const void *src, size_t n)
{
	std::memcpy(b.data() + off, src, n);
}

// Stores the low byte first whatever the host's byte order: 0xaa55 at 510 becomes 0x55, then 0xaa
// at 511.
void put_le16(bytes &b, size_t off, unsigned v)
{
	b[off] = v & 0xff;
	b[off + 1] = (v >> 8) & 0xff;
}

void put_le32(bytes &b, size_t off, unsigned v)
{
	for (int i = 0; i < 4; i++)
		b[off + i] = (v >> (8 * i)) & 0xff;
}

// The length is passed apart from the pointer because most heads are plain bytes without a
// terminator; n must be at least headlen.
bytes with_head(size_t n, const void *head, size_t headlen)
{
	bytes b = zeros(n);
	put(b, 0, head, headlen);
	return b;
}

// A first sector with the boot signature and, when asked, a FAT type name.
bytes sector(size_t n, size_t fat_at = 0)
{
	// Built with at least 512 bytes and cut to n at the end, so that the writes stay in range for
	// a small n too. sector(511) thereby loses the second byte of the signature.
	bytes b = zeros(std::max<size_t>(n, 512));
	put_le16(b, 510, 0xaa55);
	if (fat_at)
		put(b, fat_at, "FAT", 3);
	b.resize(n);
	return b;
}

// A sector whose partition entry in the given slot (0 to 3) protects a GPT disk, followed by the
// GPT header's magic. The entry is written without a check, so n must be at least 512. Slot 2
// starts at 446 + 32 = 478, with its type at 482 and its start sector at 486.
bytes gpt_disk(size_t n, unsigned char type = 0xee, unsigned start = 1, int slot = 2)
{
	bytes b = sector(n);
	b[446 + 16 * slot + 4] = type;
	put_le32(b, 446 + 16 * slot + 8, start);
	// The magic takes bytes 512 to 519, so it fits from 520 bytes on; a shorter disk gets none of
	// it.
	if (n >= 520)
		put(b, 512, "EFI PART", 8);
	return b;
}

// The magic takes bytes 0x24 to 0x27, so n must be at least 40.
bytes zimage(size_t n, unsigned magic)
{
	bytes b = zeros(n);
	put_le32(b, 0x24, magic);
	return b;
}

// The ext magic at 1080, in a buffer cut to n bytes (which may drop it).
bytes ext_image(size_t n)
{
	bytes b = zeros(std::max<size_t>(n, 2048));
	// The superblock starts at 1024 and its magic is 56 bytes in, which gives 1080. A cut to 600
	// drops it; a cut to 1535 keeps it, so that case tests the size threshold alone.
	put_le16(b, 1080, 0xef53);
	b.resize(n);
	return b;
}

struct detect_case {
	const char *what;
	bytes buf;
	filetype want;
};

// The tests judge most samples through this helper, so that the size they pass is also the size of
// the allocation.
filetype detect_exact(const bytes &b)
{
	// A heap copy of exactly the valid bytes: a read beyond them is an error
	// under the address sanitizer.
	std::unique_ptr<unsigned char[]> copy(new unsigned char[b.size() ? b.size() : 1]);
	// An empty vector may have a null data pointer, which memcpy must not be given. The copy then
	// has one unused byte, and detection is told a size of 0.
	if (!b.empty())
		std::memcpy(copy.get(), b.data(), b.size());
	return vexmoor::file_detect_type(copy.get(), b.size());
}

TEST(filetype, rules_and_thresholds)
{
	const char sh[] = "#!/bin/sh";
	const unsigned char gz[] = {0x1f, 0x8b, 0x08};
	const unsigned char uimage[] = {0x27, 0x05, 0x19, 0x56};
	const unsigned char jffs2[] = {0x85, 0x19, 0x03, 0x20};
	const unsigned char dtb[] = {0xd0, 0x0d, 0xfe, 0xed};
	const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
	bytes vex = zeros(64);
	// Eight bytes are the seven letters and their NUL, which lands at 39. The next buffer
	// overwrites just that NUL, so the name runs on and must no longer match.
	put(vex, 32, "vexmoor", 8);
	bytes vex_no_nul = vex;
	vex_no_nul[39] = 'x';
	bytes bmp_over_gzip = with_head(64, gz, 3);
	put(bmp_over_gzip, 0, "BM", 2);
	// Both marks are present here, "BM" at 0 and the zImage word at 0x24, so the order of the
	// rules decides.
	bytes bmp_over_zimage = zimage(64, 0x016f2818);
	put(bmp_over_zimage, 0, "BM", 2);

	// The sizes come in pairs around each threshold: 8 and 9 for the script, 31 and 32 for the
	// short magics, 63 and 64 for the ARM images, 511 and 512 for the boot sector, 519 and 520 for
	// GPT, 1535 and 1536 for ext. Moving a threshold in the detection breaks one of its pair.
	const detect_case cases[] = {
		{"empty", {}, vexmoor::filetype_unknown},
		{"script of 9 bytes", with_head(9, sh, 9), vexmoor::filetype_sh},
		{"script head cut to 8 bytes", with_head(8, sh, 8), vexmoor::filetype_unknown},
		{"script with a longer body", with_head(100, sh, 9), vexmoor::filetype_sh},
		{"#!/bin/bash is no sh", with_head(100, "#!/bin/bash", 11), vexmoor::filetype_unknown},
		{"gzip of 31 bytes", with_head(31, gz, 3), vexmoor::filetype_unknown},
		{"gzip of 32 bytes", with_head(32, gz, 3), vexmoor::filetype_gzip},
		{"gzip with another method", with_head(32, "\x1f\x8b\x07", 3), vexmoor::filetype_unknown},
		{"BM", with_head(32, "BM", 2), vexmoor::filetype_bmp},
		{"BM wins over gzip-like bytes later", bmp_over_gzip, vexmoor::filetype_bmp},
		{"BM wins over a zImage magic", bmp_over_zimage, vexmoor::filetype_bmp},
		{"lzo", with_head(32, "\x89LZO", 4), vexmoor::filetype_lzo_compressed},
		{"uImage", with_head(32, uimage, 4), vexmoor::filetype_uimage},
		{"UBI", with_head(32, "UBI#", 4), vexmoor::filetype_ubi},
		{"jffs2", with_head(32, jffs2, 4), vexmoor::filetype_jffs2},
		{"bzip2 level 1", with_head(32, "BZh1", 4), vexmoor::filetype_bzip2},
		{"bzip2 level 9", with_head(32, "BZh9", 4), vexmoor::filetype_bzip2},
		{"BZh0 is no bzip2", with_head(32, "BZh0", 4), vexmoor::filetype_unknown},
		{"BZh: is no bzip2", with_head(32, "BZh:", 4), vexmoor::filetype_unknown},
		{"device tree", with_head(32, dtb, 4), vexmoor::filetype_oftree},
		{"device tree of 31 bytes", with_head(31, dtb, 4), vexmoor::filetype_unknown},
		{"android", with_head(32, "ANDROID!", 8), vexmoor::filetype_aimage},
		{"png", with_head(32, png, 8), vexmoor::filetype_png},
		{"vexmoor image", vex, vexmoor::filetype_arm_vexmoor},
		{"vexmoor name without its NUL", vex_no_nul, vexmoor::filetype_unknown},
		{"vexmoor image of 63 bytes", bytes(vex.begin(), vex.begin() + 63), vexmoor::filetype_unknown},
		{"zImage of 63 bytes", zimage(63, 0x016f2818), vexmoor::filetype_unknown},
		{"zImage of 64 bytes", zimage(64, 0x016f2818), vexmoor::filetype_arm_zimage},
		{"big-endian zImage", zimage(64, 0x18286f01), vexmoor::filetype_arm_zimage},
		{"other word at 0x24", zimage(64, 0x016f2819), vexmoor::filetype_unknown},
		{"MBR sector of 511 bytes", [] {
			 bytes b = sector(512);
			 b.resize(511);
			 return b;
		 }(),
		 vexmoor::filetype_unknown},
		{"MBR sector", sector(512), vexmoor::filetype_mbr},
		{"FAT name at 54", sector(512, 54), vexmoor::filetype_fat},
		{"FAT name at 82 only", sector(512, 82), vexmoor::filetype_fat},
		{"FAT name without the signature", [] {
			 // A type name alone is not enough: without 0xaa55 at 510 the sector is not taken for
			 // FAT.
			 bytes b = zeros(512);
			 put(b, 54, "FAT", 3);
			 return b;
		 }(),
		 vexmoor::filetype_unknown},
		{"GPT disk cut to 519 bytes", gpt_disk(519), vexmoor::filetype_mbr},
		{"GPT disk of 520 bytes", gpt_disk(520), vexmoor::filetype_gpt},
		{"GPT header but no protective entry", gpt_disk(1024, 0x83), vexmoor::filetype_mbr},
		{"protective entry starting elsewhere", gpt_disk(1024, 0xee, 2), vexmoor::filetype_mbr},
		{"protective entry in the first slot", gpt_disk(1024, 0xee, 1, 0), vexmoor::filetype_gpt},
		{"protective entry in the last slot", gpt_disk(1024, 0xee, 1, 3), vexmoor::filetype_gpt},
		{"ext magic in 600 bytes", ext_image(600), vexmoor::filetype_unknown},
		{"ext magic in 1535 bytes", ext_image(1535), vexmoor::filetype_unknown},
		{"ext magic in 1536 bytes", ext_image(1536), vexmoor::filetype_ext},
		{"ext magic byte-swapped", [] {
			 bytes b = zeros(2048);
			 // Stored low byte first, this gives 0xef, 0x53, the reverse of what an ext superblock
			 // holds.
			 put_le16(b, 1080, 0x53ef);
			 return b;
		 }(),
		 vexmoor::filetype_unknown},
		{"zeros", zeros(2048), vexmoor::filetype_unknown},
	};
	for (const auto &c : cases)
		EXPECT_EQ(detect_exact(c.buf), c.want) << c.what;
}

TEST(filetype, unaligned_buffer)
{
	// One byte more than the image, which starts at index 1: the 16-bit and 32-bit words then lie
	// at odd addresses, where a direct word access would be an error on some machines and under
	// the undefined behaviour sanitizer.
	bytes b(2049, 0);
	bytes img = ext_image(2048);
	put(b, 1, img.data(), img.size());
	EXPECT_EQ(vexmoor::file_detect_type(b.data() + 1, 2048), vexmoor::filetype_ext);
	bytes z(65, 0);
	put_le32(z, 1 + 0x24, 0x016f2818);
	EXPECT_EQ(vexmoor::file_detect_type(z.data() + 1, 64), vexmoor::filetype_arm_zimage);
}

TEST(filetype, partition_table_and_first_partition)
{
	// 99 is no expected result, so the checks show that start is written in every case, also when
	// it is 0.
	unsigned long start = 99;
	bytes mbr = sector(512);
	// 454 is the start sector of the first entry: the table begins at 446 and the field is 8 bytes
	// into the entry.
	put_le32(mbr, 454, 2048);
	EXPECT_EQ(vexmoor::is_fat_or_mbr(mbr.data(), &start), vexmoor::filetype_mbr);
	EXPECT_EQ(start, 2048u);

	start = 99;
	bytes fat = sector(512, 54);
	// The same number at the same place as before, but in a FAT boot sector these bytes are no
	// partition entry, so start has to be 0.
	put_le32(fat, 454, 2048);
	EXPECT_EQ(vexmoor::is_fat_or_mbr(fat.data(), &start), vexmoor::filetype_fat);
	EXPECT_EQ(start, 0u) << "a FAT boot sector has no partition table to report";

	start = 99;
	EXPECT_EQ(vexmoor::is_fat_or_mbr(zeros(512).data(), &start), vexmoor::filetype_unknown);
	EXPECT_EQ(start, 0u);

	// Called directly, this function has to check the size itself: 512 bytes for any answer and
	// 520 for GPT.
	EXPECT_EQ(vexmoor::file_detect_partition_table(sector(511).data(), 511), vexmoor::filetype_unknown);
	EXPECT_EQ(vexmoor::file_detect_partition_table(gpt_disk(520).data(), 520), vexmoor::filetype_gpt);
	EXPECT_EQ(vexmoor::file_detect_partition_table(gpt_disk(519).data(), 519), vexmoor::filetype_mbr);
}

TEST(filetype, names)
{
	EXPECT_STREQ(vexmoor::file_type_to_string(vexmoor::filetype_unknown), "unknown");
	EXPECT_STREQ(vexmoor::file_type_to_string(vexmoor::filetype_sh), "Bourne Shell");
	EXPECT_STREQ(vexmoor::file_type_to_string(vexmoor::filetype_fat), "FAT filesytem");
	EXPECT_STREQ(vexmoor::file_type_to_string(vexmoor::filetype_gpt), "GUID Partition Table");
	// filetype_max is one past the last type. It and a negative number must give a null instead of
	// a read outside the table.
	EXPECT_EQ(vexmoor::file_type_to_string(vexmoor::filetype_max), nullptr);
	EXPECT_EQ(vexmoor::file_type_to_string(-1), nullptr);
	EXPECT_STREQ(vexmoor::filetype_str[vexmoor::filetype_unknown].short_name, "unkown");
	EXPECT_STREQ(vexmoor::filetype_str[vexmoor::filetype_oftree].short_name, "dtb");
	// Catches a type that was added to the enum without its row in the table.
	for (int t = 0; t < vexmoor::filetype_max; t++) {
		ASSERT_NE(vexmoor::filetype_str[t].description, nullptr) << t;
		ASSERT_NE(vexmoor::filetype_str[t].short_name, nullptr) << t;
	}
}

// Real files made by the tools users have. A tool that is not installed
// skips its case (tools/setup.sh installs them).
class real_files : public ::testing::Test {
protected:
	void SetUp() override
	{
		// A writable array, not a pointer to a literal, because mkdtemp replaces the X's in place.
		char tmpl[] = "/tmp/vexmoor-filetype-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
	}
	void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

	// The sbin directories are tested by hand because a user's PATH often lacks them; make() adds
	// the same two when it runs the tools.
	static bool have(const char *tool)
	{
		std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1 || test -x /sbin/" +
				  tool + " || test -x /usr/sbin/" + tool;
		return std::system(cmd.c_str()) == 0;
	}

	// Runs the shell commands in the test's own directory and returns up to the first 64 KiB of
	// the file they leave. A failed command is reported but does not stop the test; the size check
	// in expect_type_of_prefixes then catches a missing or short file.
	bytes make(const std::string &shell, const std::string &name)
	{
		// The braces group the commands, so that the redirection silences all of them and not just
		// the last.
		std::string cmd = "cd '" + dir + "' && PATH=$PATH:/sbin:/usr/sbin && { " + shell + "; } >/dev/null 2>&1";
		EXPECT_EQ(std::system(cmd.c_str()), 0) << shell;
		// The head is all detection looks at; the images are sparse and large.
		std::ifstream in(dir + "/" + name, std::ios::binary);
		bytes head(64 * 1024);
		in.read(reinterpret_cast<char *>(head.data()), head.size());
		// A file shorter than 64 KiB ends the read early; the buffer is cut to what arrived, so
		// that no zeros are taken for file content.
		head.resize(in.gcount());
		return head;
	}

	std::string dir;
};

// The type is compared only at head bytes, a size at which it must be known. The shorter prefixes
// run for the sanitizer's sake and their results are dropped, since they change as the thresholds
// are passed.
void expect_type_of_prefixes(const bytes &file, size_t head, filetype want, const char *what)
{
	// A fatal failure leaves only this function. Callers wrap it in ASSERT_NO_FATAL_FAILURE so
	// that they stop as well, before they slice a file that may be too short.
	ASSERT_GE(file.size(), head) << what;
	bytes b(file.begin(), file.begin() + head);
	EXPECT_EQ(detect_exact(b), want) << what;
	// Every shorter prefix is judged without reading past it.
	for (size_t n = 0; n < head; n++)
		(void)detect_exact(bytes(file.begin(), file.begin() + n));
}

TEST_F(real_files, gzip_and_bzip2)
{
	for (const char *tool : {"gzip", "bzip2"})
		if (!have(tool))
			GTEST_SKIP() << tool << " is not installed";
	bytes gz = make("seq 1 2000 > data && gzip -9 -c data > data.gz", "data.gz");
	ASSERT_NO_FATAL_FAILURE(expect_type_of_prefixes(gz, 32, vexmoor::filetype_gzip, "gzip"));
	// The gzip magic is complete here, yet one byte below the 32-byte threshold no type may be
	// given.
	EXPECT_EQ(detect_exact(bytes(gz.begin(), gz.begin() + 31)), vexmoor::filetype_unknown);
	bytes bz = make("seq 1 2000 > data && bzip2 -c data > data.bz2", "data.bz2");
	ASSERT_NO_FATAL_FAILURE(expect_type_of_prefixes(bz, 32, vexmoor::filetype_bzip2, "bzip2 -9"));
	// The level is the fourth byte of the file: '1' here and '9' by default above, the two ends of
	// the accepted range.
	bytes bz1 = make("seq 1 2000 > data && bzip2 -1 -c data > data1.bz2", "data1.bz2");
	ASSERT_NO_FATAL_FAILURE(expect_type_of_prefixes(bz1, 64, vexmoor::filetype_bzip2, "bzip2 -1"));
}

TEST_F(real_files, ext_file_systems)
{
	if (!have("mke2fs"))
		GTEST_SKIP() << "mke2fs is not installed";
	for (const char *kind : {"ext2", "ext3", "ext4"}) {
		// The old image is removed first, so that nothing of the previous kind is left in the new
		// one.
		std::string cmd = std::string("rm -f img && truncate -s 8M img && mke2fs -q -F -t ") + kind + " img";
		bytes img = make(cmd, "img");
		ASSERT_NO_FATAL_FAILURE(expect_type_of_prefixes(img, 2048, vexmoor::filetype_ext, kind));
		// The magic at 1080 is within these bytes; only the size keeps it from being recognised.
		EXPECT_EQ(detect_exact(bytes(img.begin(), img.begin() + 1535)), vexmoor::filetype_unknown) << kind;
	}
}

TEST_F(real_files, fat_file_systems)
{
	if (!have("mkfs.vfat"))
		GTEST_SKIP() << "mkfs.vfat is not installed (dosfstools)";
	// Sizes in the range each FAT width is made for.
	const std::pair<const char *, const char *> kinds[] = {{"12", "8M"}, {"16", "64M"}, {"32", "300M"}};
	for (const auto &[bits, size] : kinds) {
		std::string cmd = std::string("rm -f img && truncate -s ") + size + " img && mkfs.vfat -F " + bits + " img";
		bytes img = make(cmd, "img");
		// The first sector is enough for all three widths: FAT12 and FAT16 have their type name at
		// 54, FAT32 at 82.
		ASSERT_NO_FATAL_FAILURE(expect_type_of_prefixes(img, 512, vexmoor::filetype_fat, bits));
		EXPECT_EQ(vexmoor::file_detect_partition_table(img.data(), 512), vexmoor::filetype_fat) << bits;
	}
}

TEST_F(real_files, partition_tables)
{
	if (!have("sfdisk"))
		GTEST_SKIP() << "sfdisk is not installed (fdisk)";
	// The first partition gets 2048 sectors from sector 2048, the second the rest from 4096. The
	// doubled backslashes leave the newlines to the shell's printf.
	bytes mbr = make("truncate -s 4M disk && printf '2048,2048,c\\n4096,,83\\n' | sfdisk disk", "disk");
	ASSERT_NO_FATAL_FAILURE(expect_type_of_prefixes(mbr, 512, vexmoor::filetype_mbr, "dos label"));
	unsigned long start = 0;
	EXPECT_EQ(vexmoor::is_fat_or_mbr(mbr.data(), &start), vexmoor::filetype_mbr);
	// The start that sfdisk was given comes back, which checks the offset 454 of the crafted test
	// against a real table.
	EXPECT_EQ(start, 2048u);
	bytes gpt = make("truncate -s 4M gdisk && printf 'label: gpt\\n2048,2048\\n' | sfdisk gdisk", "gdisk");
	ASSERT_NO_FATAL_FAILURE(expect_type_of_prefixes(gpt, 520, vexmoor::filetype_gpt, "gpt label"));
	// One byte less and the header's magic is incomplete, so only the protective partition table
	// in the first sector counts.
	EXPECT_EQ(detect_exact(bytes(gpt.begin(), gpt.begin() + 519)), vexmoor::filetype_mbr);
}

} // namespace
