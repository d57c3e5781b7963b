// uImage headers and multi-file tables read from bytes in memory, the
// header's creation date for every 32-bit time, the name tables, the
// printing of large sizes, and the "@n" image numbers of the boot manager.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include <zlib.h>

#include "bootm.h"
#include "console_capture.h"
#include "errno.h"
#include "malloc.h"
#include "uimage.h"

namespace {

using namespace vexmoor;

// These tests build uImage headers and multi-file tables in byte vectors, hand them to the parser
// and compare the return code, the decoded fields and the console text. The header cases start
// from one sound 64-byte big-endian header and then shorten it or flip a bit in it, so that each
// case has a single defect. Dates are checked against the host's C library. Capture has to start
// before the call whose output is compared. The last table covers splitting "file@n" into a name
// and a number.
void put_be32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
	b[at] = v >> 24;
	b[at + 1] = v >> 16;
	b[at + 2] = v >> 8;
	b[at + 3] = v;
}

// A header as mkimage writes it, its checksum by zlib.
std::vector<uint8_t> header(uint32_t size, uint8_t type, const char *name)
{
	std::vector<uint8_t> h(64, 0);
	put_be32(h, 0, 0x27051956);
	put_be32(h, 8, 1767225600);
	put_be32(h, 12, size);
	put_be32(h, 16, 0x40008000);
	put_be32(h, 20, 0x40008000);
	put_be32(h, 24, 0x12345678);
	h[28] = 5;
	h[29] = 2;
	h[30] = type;
	h[31] = 0;
	// The name field is 32 bytes, so a longer name is cut, and one of 32 bytes or more leaves no
	// closing zero.
	std::memcpy(&h[32], name, std::min<size_t>(std::strlen(name), 32));
	// This must come last: the sum covers all 64 bytes while bytes 4 to 7 are still zero, and a
	// field written afterwards would no longer match it.
	put_be32(h, 4, static_cast<uint32_t>(::crc32(0, h.data(), 64)));
	return h;
}

TEST(UimageHeader, a_sound_header_is_read_in_host_order)
{
	auto h = header(1000, 2, "kernel");
	image_header out{};
	test::capture_start();
	// An ASSERT, because the fields below mean nothing if the header was refused.
	ASSERT_EQ(uimage_check_header(h.data(), h.size(), &out), 0);
	EXPECT_EQ(test::captured(), "");
	EXPECT_EQ(out.ih_magic, 0x27051956u);
	EXPECT_EQ(out.ih_size, 1000u);
	EXPECT_EQ(out.ih_load, 0x40008000u);
	EXPECT_EQ(out.ih_dcrc, 0x12345678u);
	EXPECT_EQ(out.ih_os, 5);
	// The length is given explicitly since the name field need not end in a zero.
	EXPECT_EQ(std::string(reinterpret_cast<char *>(out.ih_name), 6), "kernel");
}

// A header that the file cuts short is one that could not be read, for
// every length below 64.
TEST(UimageHeader, a_short_header_could_not_be_read)
{
	// The bytes stay sound and only the length passed in shrinks, so the error can come from the
	// length alone.
	auto h = header(1000, 2, "kernel");
	for (size_t len = 0; len < 64; len++) {
		image_header out{};
		test::capture_start();
		EXPECT_EQ(uimage_check_header(h.data(), len, &out), -EIO) << len;
		EXPECT_EQ(test::captured(), "could not read: I/O error\n") << len;
	}
}

TEST(UimageHeader, every_flipped_bit_is_caught)
{
	auto good = header(1000, 2, "kernel");
	for (size_t bit = 0; bit < 64 * 8; bit++) {
		if (bit / 8 >= 4 && bit / 8 < 8)
			continue; // the checksum itself: a flip there is a wrong checksum too
		auto h = good;
		// Bits count from the low end of each byte: bit 9 is mask 0x02 of byte 1.
		h[bit / 8] ^= 1 << (bit % 8);
		image_header out{};
		test::capture_start();
		EXPECT_EQ(uimage_check_header(h.data(), h.size(), &out), -EINVAL) << bit;
		// Bits 0 to 31 lie in the magic number. A flip there spoils the checksum too, so the
		// message also shows that the magic is checked first.
		EXPECT_EQ(test::captured(), bit < 32 ? "Bad Magic Number\n" : "Bad Header Checksum\n") << bit;
	}
}

struct multi_case {
	const char *what;
	std::vector<uint32_t> words; // the table, as big-endian words
	// This size includes the table itself: {5, 0} takes 8 bytes and its image 5, together 13.
	uint32_t data_size;
	int entries;                 // or the error
	// Pairs of offset and length, the offset counted from the start of the table. When left empty,
	// only the return value is checked.
	std::vector<std::pair<size_t, unsigned long>> images;
};

TEST(UimageMulti, tables)
{
	// For {5, 3, 0} the table ends at 12, the first image fills 12 to 17 and is padded to 20, and
	// the second ends at 23. The last image needs no padding, so 23 bytes are enough; with a size
	// of 4 it would end at 24 and is refused.
	const multi_case cases[] = {
		{"one image", {5, 0}, 8 + 5, 1, {{8, 5}}},
		{"padding to words", {5, 3, 0}, 12 + 8 + 3, 2, {{12, 5}, {20, 3}}},
		{"an image beyond the data", {5, 4, 0}, 12 + 8 + 3, -EINVAL, {}},
		{"no closing zero in the bytes", {5, 3}, 100, -EINVAL, {}},
		{"an empty table", {0}, 100, -EINVAL, {}},
		{"sixteen images", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, 68 + 64, 16, {}},
		{"seventeen images", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, 1000, -EINVAL, {}},
		{"sizes that wrap", {0xffffffff, 0xffffffff, 0}, 0xffffffff, -EINVAL, {}},
	};
	for (const auto &c : cases) {
		std::vector<uint8_t> table(c.words.size() * 4);
		for (size_t i = 0; i < c.words.size(); i++)
			put_be32(table, i * 4, c.words[i]);
		uimage_handle_data ihd[MAX_MULTI_IMAGE_COUNT] = {};
		int n = uimage_parse_multi(table.data(), table.size(), c.data_size, ihd);
		EXPECT_EQ(n, c.entries) << c.what;
		// After an error there are no entries to compare, and the count check above has already
		// reported it.
		for (size_t i = 0; i < c.images.size() && n > 0; i++) {
			EXPECT_EQ(ihd[i].offset, c.images[i].first) << c.what << " image " << i;
			EXPECT_EQ(ihd[i].len, c.images[i].second) << c.what << " image " << i;
		}
	}
}

std::string host_date(uint32_t t)
{
	// Times from 2^31 upwards stay positive only if time_t is wider than 32 bits.
	time_t tt = t;
	struct tm tm;
	gmtime_r(&tt, &tm);
	char buf[64];
	// Two blanks separate date and time, and the hour is padded with a blank, not a zero.
	std::snprintf(buf, sizeof(buf), "%4d-%02d-%02d  %2d:%02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1,
		      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
	return buf;
}

// 2100 is no leap year: a printer that counts every fourth year is a day
// off from March 2100 to the end of 32-bit time.
TEST(UimageDate, agrees_with_the_host_for_every_32_bit_time)
{
	const uint32_t times[] = {0, 951782400 /* 2000-02-29 */, 1767225600, 4107456000u /* 2100-02-28 */,
				  4107542400u /* 2100-03-01 */, 4294967295u};
	for (uint32_t t : times) {
		char buf[40];
		uimage_format_time(t, buf, sizeof(buf));
		EXPECT_EQ(std::string(buf), host_date(t)) << t;
	}
	// The counter has 64 bits because a 32-bit one would wrap before passing 0xffffffff and the
	// loop would not end. The step of about 90 days also shifts the time of day.
	for (uint64_t t = 0; t <= 0xffffffffu; t += 7777777) {
		char buf[40];
		uimage_format_time(static_cast<uint32_t>(t), buf, sizeof(buf));
		// An ASSERT stops at the first wrong date instead of reporting hundreds.
		ASSERT_EQ(std::string(buf), host_date(static_cast<uint32_t>(t))) << t;
	}
	// A literal text, so that the layout is also pinned without the host's help.
	char buf[40];
	uimage_format_time(4107542400u, buf, sizeof(buf));
	EXPECT_STREQ(buf, "2100-03-01   0:00:00 UTC");
}

TEST(UimageNames, numbers_without_a_name_get_the_default)
{
	EXPECT_STREQ(image_get_os_name(255), "Unknown OS");
	EXPECT_STREQ(image_get_arch_name(255), "Unknown Architecture");
	EXPECT_STREQ(image_get_type_name(255), "Unknown Image");
	EXPECT_STREQ(image_get_comp_name(255), "Unknown Compression");
	EXPECT_STREQ(image_get_os_name(5), "Linux");
	EXPECT_STREQ(image_get_arch_name(21), "OpenRISC 1000");
	EXPECT_STREQ(image_get_type_name(4), "Multi-File Image");
	EXPECT_STREQ(image_get_comp_name(2), "bzip2 compressed");
}

// Data sizes of 2 GiB and more are unsigned numbers.
TEST(UimagePrint, large_sizes_print_unsigned)
{
	uimage_handle h{};
	// 0xc0000000 is 3 * 2^30 = 3221225472; read as a signed int it would be -1073741824.
	h.header.ih_size = 0xc0000000;
	h.header.ih_type = 2;
	h.nb_data_entries = 1;
	test::capture_start();
	uimage_print_contents(&h);
	EXPECT_NE(test::captured().find("   Data Size:    3221225472 Bytes = 3 GiB\n"), std::string::npos)
		<< test::captured();
}

struct name_case {
	const char *name;
	const char *file;
	int no;
};

TEST(BootmImageName, at_sign_numbers)
{
	// The number may be decimal or hexadecimal, and a missing one counts as 0. Trailing text, a
	// minus sign or a value too large gives -1, yet the file name is still returned.
	const name_case cases[] = {
		{"/boot/image", "/boot/image", 0},
		{"/boot/image@2", "/boot/image", 2},
		{"/boot/image@", "/boot/image", 0},
		{"/boot/image@0x10", "/boot/image", 16},
		{"/boot/image@-1", "/boot/image", -1},
		{"/boot/image@2x", "/boot/image", -1},
		{"/boot/image@99999999999", "/boot/image", -1},
		// 2^64 + 1 and 2^32 + 1: no wrapping round to image 1.
		{"/boot/image@18446744073709551617", "/boot/image", -1},
		{"/boot/image@0x10000000000000001", "/boot/image", -1},
		{"/boot/image@4294967297", "/boot/image", -1},
	};
	for (const auto &c : cases) {
		// No row expects 1234, so a number that was never stored is noticed.
		int no = 1234;
		char *file = bootm_image_name_and_no(c.name, &no);
		ASSERT_NE(file, nullptr) << c.name;
		EXPECT_STREQ(file, c.file) << c.name;
		EXPECT_EQ(no, c.no) << c.name;
		// The returned name belongs to the caller and goes back to vexmoor's own allocator, not
		// the C library's.
		vexmoor::free(file);
	}
	int no = 5;
	EXPECT_EQ(bootm_image_name_and_no("", &no), nullptr);
	EXPECT_EQ(bootm_image_name_and_no(nullptr, &no), nullptr);
}

} // namespace
