// The ATAG list, word for word: CORE, a MEM tag per bank, the command line
// without its leading blanks padded to words, INITRD2, REVISION, SERIAL,
// NONE, and a list that does not fit its area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asm/armlinux.h"
#include "errno.h"

namespace {

using namespace vexmoor;

// The expected CMDLINE tag; text must already be without its leading blanks. Adding 4 before
// dividing leaves room for at least one NUL: "abcd" takes (4 + 4) / 4 = 2 words, plus 2 of header.
std::vector<u32> cmdline_words(const std::string &text)
{
	std::vector<u32> w(((text.size() + 4) / 4) + 2, 0);
	w[0] = static_cast<u32>(w.size());
	w[1] = ATAG_CMDLINE;
	std::memcpy(&w[2], text.data(), text.size());
	return w;
}

// An error comes back as a list of one word, so callers compare lists either way. The fill pattern
// exposes a word the builder skipped.
std::vector<u32> build(const atag_setup &setup, size_t area_words = 1024)
{
	std::vector<u32> area(area_words, 0xdeadbeef);
	int n = armlinux_build_atags(area.data(), area.size() * 4, setup);
	if (n < 0)
		return {static_cast<u32>(n)};
	// The builder returns bytes: CORE, MEM and NONE make 44, which is 11 words.
	area.resize(static_cast<size_t>(n) / 4);
	return area;
}

const atag_bank ram0[] = {{0x40000000, 0x08000000}};
const std::vector<u32> core = {5, ATAG_CORE, 0, 0, 0};
// The size comes before the start, the reverse of atag_bank.
const std::vector<u32> mem = {4, ATAG_MEM, 0x08000000, 0x40000000};
// The end tag gives its size as 0 but still takes two words.
const std::vector<u32> none = {0, ATAG_NONE};

std::vector<u32> join(std::initializer_list<std::vector<u32>> parts)
{
	std::vector<u32> all;
	for (const auto &p : parts)
		all.insert(all.end(), p.begin(), p.end());
	return all;
}

struct atag_case {
	const char *what;
	atag_setup setup;
	std::vector<u32> expected;
};

TEST(Atags, lists)
{
	// A null or blank command line and zero values add no tag. The serial goes low word first:
	// 0x123456789a becomes 0x3456789a, 0x12.
	const atag_case cases[] = {
		{"no command line", {ram0, 1, nullptr, 0, 0, 0, 0}, join({core, mem, none})},
		{"blanks only", {ram0, 1, "   ", 0, 0, 0, 0}, join({core, mem, none})},
		{"leading blanks go", {ram0, 1, "  console=ttyAMA0,115200  ", 0, 0, 0, 0},
		 join({core, mem, cmdline_words("console=ttyAMA0,115200  "), none})},
		{"a length of a whole number of words gets a NUL word", {ram0, 1, "abcd", 0, 0, 0, 0},
		 join({core, mem, cmdline_words("abcd"), none})},
		{"initrd", {ram0, 1, nullptr, 0x41000000, 0x1000, 0, 0},
		 join({core, mem, {4, ATAG_INITRD2, 0x41000000, 0x1000}, none})},
		{"revision 16", {ram0, 1, nullptr, 0, 0, 0x10, 0},
		 join({core, mem, {3, ATAG_REVISION, 16}, none})},
		{"serial", {ram0, 1, nullptr, 0, 0, 0, 0x123456789aull},
		 join({core, mem, {4, ATAG_SERIAL, 0x3456789a, 0x12}, none})},
	};
	for (const auto &c : cases)
		EXPECT_EQ(build(c.setup), c.expected) << c.what;
}

TEST(Atags, a_list_that_does_not_fit_is_refused)
{
	std::string longline(200, 'x');
	atag_setup setup = {ram0, 1, longline.c_str(), 0, 0, 0, 0};
	EXPECT_EQ(build(setup, 40), std::vector<u32>{static_cast<u32>(-E2BIG)});
	// Exactly the room it needs is enough.
	size_t words = 5 + 4 + (200 + 4) / 4 + 2 + 2;
	// Here words is 5 + 4 + 51 + 2 + 2 = 64; a refusal would give size 1.
	EXPECT_EQ(build(setup, words).size(), words);
	EXPECT_EQ(build(setup, words - 1), std::vector<u32>{static_cast<u32>(-E2BIG)});
}

} // namespace
