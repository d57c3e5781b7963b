// The 8.3 name a FAT listing shows for a short entry: a table of entries
// with their names, and every pattern of blanks in body and extension under
// each case flag against a byte-by-byte reading of the entry. The case
// folding of name characters against the loader's toupper.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ctype.h"
#include "fs/fat/ff.h"

namespace {

struct shown_case {
	const char *raw;	// the 11 name bytes
	unsigned char ntres;
	const char *shown;
};

const shown_case shown_cases[] = {
	{"README  TXT", 0, "README.TXT"},
	{"README  TXT", 0x08, "readme.TXT"},
	{"README  TXT", 0x10, "README.txt"},
	{"README  TXT", 0x18, "readme.txt"},
	{"ABCDEFGHIJK", 0, "ABCDEFGH.IJK"},
	{"NOEXT      ", 0, "NOEXT"},
	{"A       B  ", 0, "A.B"},
	{"A B     C D", 0, "A B.C D"},
	{"        EXT", 0, ".EXT"},
	{"           ", 0, ""},
	{" LEADING   ", 0, " LEADING"},
	{"\x05" "BC     TXT", 0, "\xe5" "BC.TXT"},
	{"\x05" "       TXT", 0x08, "\xe5.TXT"},
	{"Mixed   Ab ", 0x18, "mixed.ab"},
	{"\xe4\x80X     \x81  ", 0x18, "\xe4\x80x.\x81"},
};

class fat_shown_name : public ::testing::TestWithParam<shown_case> {};

TEST_P(fat_shown_name, is_body_dot_extension_without_blanks)
{
	const shown_case &c = GetParam();
	vexmoor::u8 dir[32] = {};
	memcpy(dir, c.raw, 11);
	dir[vexmoor::DIR_NTRES] = c.ntres;
	char out[13];
	memset(out, 'Z', sizeof(out));
	const size_t n = vexmoor::shown_name(dir, out);
	EXPECT_EQ(std::string(out), c.shown);
	EXPECT_EQ(n, strlen(c.shown));
}

INSTANTIATE_TEST_SUITE_P(table, fat_shown_name, ::testing::ValuesIn(shown_cases));

// The name read one byte at a time, as the format describes it.
std::string by_bytes(const vexmoor::u8 *dir)
{
	const auto lower = [](vexmoor::u8 c, bool on) {
		return static_cast<char>(on && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
	};
	const vexmoor::u8 nt = dir[vexmoor::DIR_NTRES];
	std::string s;
	size_t body = 8;
	while (body && dir[body - 1] == ' ')
		body--;
	for (size_t i = 0; i < body; i++)
		s += lower(dir[i], nt & vexmoor::NS_BODY_LOWER);
	if (body && dir[0] == 0x05)
		s[0] = static_cast<char>(0xE5);
	size_t ext = 3;
	while (ext && dir[8 + ext - 1] == ' ')
		ext--;
	if (ext)
		s += '.';
	for (size_t i = 0; i < ext; i++)
		s += lower(dir[8 + i], nt & vexmoor::NS_EXT_LOWER);
	return s;
}

TEST(fat_shown_name_patterns, every_blank_pattern_reads_as_byte_by_byte)
{
	// Each of the 11 bytes a blank or not (2048 patterns), the others
	// letters, digits, 0x05 first or bytes above 0x7F, under each flag.
	const char fill[] = "Q\x05z9\xe5\x7f";
	for (unsigned blanks = 0; blanks < (1u << 11); blanks++) {
		for (size_t f = 0; f + 1 < sizeof(fill); f++) {
			for (unsigned nt : {0x00u, 0x08u, 0x10u, 0x18u, 0xE7u}) {
				vexmoor::u8 dir[32] = {};
				for (unsigned i = 0; i < 11; i++)
					dir[i] = (blanks >> i) & 1 ? ' '
							       : static_cast<vexmoor::u8>(fill[(f + i) % (sizeof(fill) - 1)]);
				dir[vexmoor::DIR_NTRES] = static_cast<vexmoor::u8>(nt);
				char out[13];
				const size_t n = vexmoor::shown_name(dir, out);
				const std::string want = by_bytes(dir);
				ASSERT_EQ(std::string(out, n), want) << "blanks " << blanks << " fill " << f;
				ASSERT_EQ(out[n], 0);
			}
		}
	}
}

// Every 16-bit unit of a long name: ASCII folded as toupper folds it, 0x80
// as it is, everything above as "?".
TEST(fat_name_case, every_unit_folds_as_toupper_up_to_0x80)
{
	for (unsigned c = 0; c <= 0xFFFF; c++) {
		const vexmoor::u16 want = c > 0x80   ? vexmoor::u16{'?'}
					  : c == 0x80 ? vexmoor::u16{0x80}
						      : vexmoor::toupper(static_cast<unsigned char>(c));
		ASSERT_EQ(vexmoor::ff_wtoupper(static_cast<vexmoor::u16>(c)), want) << c;
	}
	EXPECT_EQ(vexmoor::ff_wtoupper('q'), 'Q');
	EXPECT_EQ(vexmoor::ff_wtoupper('{'), '{');
	EXPECT_EQ(vexmoor::ff_wtoupper(0xE5), '?');
}

} // namespace
