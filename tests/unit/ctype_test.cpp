// The character class table: ASCII against the host's C locale, the Latin-1
// upper half against its rules, and the case conversions built on it.
#include <gtest/gtest.h>

#include <cctype>

#include "ctype.h"

namespace {

using namespace vexmoor;

TEST(ctype, ascii_matches_the_c_locale)
{
	for (int c = 0; c < 128; c++) {
		EXPECT_EQ(vexmoor::isalnum(c), ::isalnum(c) != 0) << c;
		EXPECT_EQ(vexmoor::isalpha(c), ::isalpha(c) != 0) << c;
		EXPECT_EQ(vexmoor::iscntrl(c), ::iscntrl(c) != 0) << c;
		EXPECT_EQ(vexmoor::isdigit(c), ::isdigit(c) != 0) << c;
		EXPECT_EQ(vexmoor::isgraph(c), ::isgraph(c) != 0) << c;
		EXPECT_EQ(vexmoor::islower(c), ::islower(c) != 0) << c;
		EXPECT_EQ(vexmoor::isprint(c), ::isprint(c) != 0) << c;
		EXPECT_EQ(vexmoor::ispunct(c), ::ispunct(c) != 0) << c;
		EXPECT_EQ(vexmoor::isspace(c), ::isspace(c) != 0) << c;
		EXPECT_EQ(vexmoor::isupper(c), ::isupper(c) != 0) << c;
		EXPECT_EQ(vexmoor::isxdigit(c), ::isxdigit(c) != 0) << c;
		EXPECT_EQ(vexmoor::tolower(static_cast<unsigned char>(c)), ::tolower(c)) << c;
		EXPECT_EQ(vexmoor::toupper(static_cast<unsigned char>(c)), ::toupper(c)) << c;
	}
	EXPECT_EQ(_ctype[' '], CT_SPACE | CT_SP) << "the blank is a hard blank too";
}

TEST(ctype, latin1_upper_half)
{
	for (int c = 0x80; c < 0x100; c++) {
		unsigned char want;
		if (c < 0xa0)
			want = 0;
		else if (c == 0xa0)
			want = CT_SPACE | CT_SP;
		else if (c < 0xc0 || c == 0xd7 || c == 0xf7)
			want = CT_PUNCT;
		else if (c < 0xdf)
			want = CT_UPPER;
		else
			want = CT_LOWER;
		EXPECT_EQ(_ctype[c], want) << std::hex << c;
	}
	// A char argument above 127 is negative; the class is still its byte's.
	EXPECT_TRUE(vexmoor::isupper(static_cast<char>(0xc4)));
	EXPECT_EQ(vexmoor::tolower(0xc4), 0xe4);
	EXPECT_EQ(vexmoor::toupper(0xe4), 0xc4);
	EXPECT_EQ(vexmoor::tolower(0xd7), 0xd7) << "the multiplication sign is no letter";
}

} // namespace
