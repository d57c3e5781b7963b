// String and memory routines, above all where the loader's rules differ from
// C: strncpy leaves the tail, strcasecmp folds ASCII only, _strchr and
// _strrchr find the NUL. memcpy, memset and memmove are checked at every
// alignment against a byte-by-byte reference.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "malloc.h"
#include "string.h"

namespace {

// The buffer is refilled with X before each call, so a byte written beyond the copied part shows
// up as a lost X.
TEST(strncpy, leaves_the_bytes_after_the_nul)
{
	char buf[8];
	std::memset(buf, 'X', sizeof(buf));
	EXPECT_EQ(vexmoor::strncpy(buf, "ab", sizeof(buf)), buf);
	// The explicit length of 8 carries the comparison past the embedded NUL: two letters, the NUL
	// and five X. A plain C string comparison would stop after "ab".
	EXPECT_EQ(std::string(buf, 8), std::string("ab\0XXXXX", 8));

	// n below the length: no NUL is added.
	std::memset(buf, 'X', sizeof(buf));
	vexmoor::strncpy(buf, "abcdef", 3);
	// No NUL is left anywhere in buf here, so the length must be given or the read would run off
	// the array.
	EXPECT_EQ(std::string(buf, 8), "abcXXXXX");

	std::memset(buf, 'X', sizeof(buf));
	vexmoor::strncpy(buf, "abc", 0);
	EXPECT_EQ(buf[0], 'X');
}

TEST(strcasecmp, folds_ascii_letters_only)
{
	struct {
		const char *a, *b;
		int sign;
	} const cases[] = {
		{"Hello", "hELLO", 0},
		{"abc", "ABD", -1},
		{"ABD", "abc", 1},
		{"abc", "ab", 1},
		{"", "", 0},
		{"[", "{", -1},		// not letters: not folded ('[' < '{')
		{"\xc4", "\xe4", -1},	// Latin-1 letters are not folded
		{"a\xff", "A\x01", 1},	// bytes compare unsigned
	};
	for (const auto &c : cases) {
		int r = vexmoor::strcasecmp(c.a, c.b);
		// Only the sign is compared, reduced to -1, 0 or 1. In the last case a signed char would
		// make \xff equal to -1, sort it below \x01 and turn the result negative.
		EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
	}
	// The difference of the first differing, lowered characters.
	EXPECT_EQ(vexmoor::strcasecmp("aXc", "AZC"), 'x' - 'z');
}

TEST(strchr, finds_characters_and_the_nul)
{
	const char s[] = "a/b/c";
	EXPECT_EQ(vexmoor::_strchr(s, '/'), s + 1);
	EXPECT_EQ(vexmoor::_strrchr(s, '/'), s + 3);
	// The five characters take indexes 0 to 4, so the terminator is found at s + 5 from either
	// direction.
	EXPECT_EQ(vexmoor::_strchr(s, '\0'), s + 5);
	EXPECT_EQ(vexmoor::_strrchr(s, '\0'), s + 5);
	EXPECT_EQ(vexmoor::_strchr(s, 'x'), nullptr);
	EXPECT_EQ(vexmoor::_strrchr(s, 'x'), nullptr);
	EXPECT_EQ(vexmoor::_strrchr(s, 'a'), s);
	EXPECT_EQ(vexmoor::strchr(s, 'c'), s + 4);
	const char latin[] = "x\xe9y";
	// Where char is signed the stored byte reads as -23 while the argument is 233, so the search
	// must narrow the argument before it compares.
	EXPECT_EQ(vexmoor::_strchr(latin, 0xe9), latin + 1) << "an int above 127 is a byte";
}

// The first calls build on one buffer in order: strcpy has to terminate it before strcat can find
// its end, and the length checks rely on the final eight characters.
TEST(string, standard_functions)
{
	char buf[32];
	EXPECT_EQ(vexmoor::strcpy(buf, "abc"), buf);
	EXPECT_STREQ(vexmoor::strcat(buf, "def"), "abcdef");
	// The count limits the characters taken from the source, here "gh", and the NUL comes on top
	// of it.
	EXPECT_STREQ(vexmoor::strncat(buf, "ghijk", 2), "abcdefgh");
	EXPECT_STREQ(vexmoor::strncat(buf, "", 5), "abcdefgh");
	EXPECT_EQ(vexmoor::strlen(buf), 8u);
	EXPECT_EQ(vexmoor::strlen(""), 0u);
	EXPECT_EQ(vexmoor::strnlen(buf, 3), 3u);
	EXPECT_EQ(vexmoor::strnlen(buf, 100), 8u);

	EXPECT_EQ(vexmoor::strcmp("abc", "abc"), 0);
	EXPECT_LT(vexmoor::strcmp("abc", "abd"), 0);
	EXPECT_GT(vexmoor::strcmp("abc", "ab"), 0);
	EXPECT_GT(vexmoor::strcmp("\xe0", "a"), 0) << "bytes compare unsigned";
	EXPECT_EQ(vexmoor::strncmp("abcx", "abcy", 3), 0);
	EXPECT_LT(vexmoor::strncmp("abcx", "abcy", 4), 0);
	EXPECT_EQ(vexmoor::strncmp("ab", "ab", 10), 0);
	EXPECT_EQ(vexmoor::strncmp("a", "b", 0), 0);

	EXPECT_EQ(vexmoor::strspn("  \tab", " \t"), 3u);
	EXPECT_EQ(vexmoor::strspn("ab", ""), 0u);
	EXPECT_EQ(vexmoor::strspn("aaa", "a"), 3u);
	const char *s = "key=value;x";
	EXPECT_EQ(vexmoor::strpbrk(s, ";="), s + 3);
	EXPECT_EQ(vexmoor::strpbrk(s, "#"), nullptr);

	EXPECT_EQ(vexmoor::memcmp("abc", "abd", 2), 0);
	EXPECT_LT(vexmoor::memcmp("abc", "abd", 3), 0);
	EXPECT_GT(vexmoor::memcmp("\x80", "\x7f", 1), 0);
	// The first two bytes match and the third decides. A string comparison would stop at the NUL
	// and call the two equal.
	EXPECT_EQ(vexmoor::memcmp("a\0b", "a\0c", 3) < 0, true) << "memcmp goes past NULs";
}

TEST(strtok, splits_with_a_shared_position)
{
	// strtok cuts the words in place, so the text must be a writable array. Runs of delimiters
	// count as one and give no empty words.
	char text[] = ",,one,two;;three,";
	std::vector<std::string> words;
	for (char *w = vexmoor::strtok(text, ",;"); w; w = vexmoor::strtok(nullptr, ",;"))
		words.push_back(w);
	EXPECT_EQ(words, (std::vector<std::string>{"one", "two", "three"}));
	// This depends on the position left by the loop, so it has to run before strtok is given
	// another text.
	EXPECT_EQ(vexmoor::strtok(nullptr, ","), nullptr) << "stays at the end";

	char only_delims[] = ";;;";
	EXPECT_EQ(vexmoor::strtok(only_delims, ";"), nullptr);
}

TEST(strdup, copies_and_refuses_none)
{
	EXPECT_EQ(vexmoor::strdup(nullptr), nullptr);
	const char *orig = "copy me";
	char *c = vexmoor::strdup(orig);
	ASSERT_NE(c, nullptr);
	EXPECT_NE(c, orig);
	EXPECT_STREQ(c, orig);
	vexmoor::free(c);
}

// A buffer with guard bytes, to see that nothing outside the range changes.
std::vector<unsigned char> pattern(size_t n, unsigned seed)
{
	std::vector<unsigned char> v(n);
	// The fixed seed gives the same bytes on every run, so a failing combination can be repeated.
	std::mt19937 rng(seed);
	for (auto &b : v)
		b = static_cast<unsigned char>(rng());
	return v;
}

TEST(memcpy, every_alignment_and_length)
{
	// The furthest write ends at 7 + 99 = 106, which leaves at least 54 bytes behind it to reveal
	// an overrun.
	const size_t total = 160;
	auto src = pattern(total, 1);
	for (size_t so = 0; so < 8; so++)
		for (size_t dof = 0; dof < 8; dof++)
			for (size_t n = 0; n < 100; n++) {
				// Source and destination use different seeds, so a byte that was not copied
				// differs from the reference unless the two happen to match.
				auto dst = pattern(total, 2);
				auto expect = dst;
				for (size_t i = 0; i < n; i++)
					expect[dof + i] = src[so + i];
				void *r = vexmoor::memcpy(dst.data() + dof, src.data() + so, n);
				ASSERT_EQ(r, dst.data() + dof);
				ASSERT_EQ(dst, expect) << "src+" << so << " dst+" << dof << " n=" << n;
			}
}

TEST(memset, every_alignment_and_length)
{
	for (size_t off = 0; off < 8; off++)
		for (size_t n = 0; n < 100; n++) {
			auto buf = pattern(128, 3);
			auto expect = buf;
			for (size_t i = 0; i < n; i++)
				expect[off + i] = 0xa5;
			// Only the low byte of c counts.
			void *r = vexmoor::memset(buf.data() + off, 0x1a5, n);
			ASSERT_EQ(r, buf.data() + off);
			ASSERT_EQ(buf, expect) << "off " << off << " n " << n;
		}
}

TEST(memmove, overlap_in_both_directions)
{
	// With from below to, an overlapping copy must run from the end, and with from above to, from
	// the start. Moving 6 bytes from 2 to 5 in ascending order would overwrite bytes 5 to 7 before
	// they are read.
	for (size_t from = 0; from < 12; from++)
		for (size_t to = 0; to < 12; to++)
			for (size_t n = 0; n + std::max(from, to) <= 64; n += 3) {
				auto buf = pattern(64, 4);
				auto expect = buf;
				// The source range is saved first, so the reference behaves like a copy through a
				// separate buffer, whatever the overlap.
				std::vector<unsigned char> tmp(buf.begin() + from, buf.begin() + from + n);
				std::copy(tmp.begin(), tmp.end(), expect.begin() + to);
				vexmoor::memmove(buf.data() + to, buf.data() + from, n);
				ASSERT_EQ(buf, expect) << from << " -> " << to << " n " << n;
			}
}

} // namespace
