// fnmatch: the rules of the pattern notation as a table, and random
// patterns and names against the host's fnmatch(3).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fnmatch.h"
#include "host_wildcard.h"

namespace {

using vexmoor::FNM_CASEFOLD;
using vexmoor::FNM_LEADING_DIR;
using vexmoor::FNM_NOESCAPE;
using vexmoor::FNM_NOMATCH;
using vexmoor::FNM_PATHNAME;
using vexmoor::FNM_PERIOD;

// Tokens that random patterns are made of: every bracket is closed and no
// backslash is left at the end.
const char *const pattern_tokens[] = {
	"a", "b", "A", ".", "/", "-", "!", "]", "*", "*", "?", "[ab]", "[!a]", "[^b]", "[a-c]", "a", "b", "*",
	"[]a]", "[!]]", "[a-]", "[.]", "[/]", "[\\]]", "[A-Z]", "[B-b]", "\\*", "\\a", "\\\\",
};
const char name_chars[] = "ab.A/-]*[\\!B";

char random_char(std::mt19937 &rng)
{
	return name_chars[rng() % (sizeof(name_chars) - 1)];
}

// A pattern of random tokens, and a name made to be near it: each token
// gives a character it may match (or a few for "*"), and some names are
// then changed in one place, so that both results are frequent.
void random_case(std::mt19937 &rng, std::string &p, std::string &s)
{
	p.clear();
	s.clear();
	int n = static_cast<int>(rng() % 6);
	for (int i = 0; i < n; i++) {
		std::string t = pattern_tokens[rng() % std::size(pattern_tokens)];
		p += t;
		if (t == "*") {
			for (int k = static_cast<int>(rng() % 3); k > 0; k--)
				s += random_char(rng);
		} else if (t[0] == '[' || t == "?") {
			s += random_char(rng);
		} else {
			s += t.back();
		}
	}
	if (rng() % 3 == 0) {
		if (!s.empty() && rng() % 2)
			s[rng() % s.size()] = random_char(rng);
		else
			s.insert(s.begin() + (s.empty() ? 0 : rng() % s.size()), random_char(rng));
	}
}

struct match_case {
	const char *pattern;
	const char *name;
	int flags;
	int result;
};

TEST(WildcardFnmatch, Rules)
{
	const match_case cases[] = {
		{"a*b", "a/b", FNM_PATHNAME, FNM_NOMATCH},
		{"a*b", "a/b", 0, 0},
		{"a?b", "a/b", FNM_PATHNAME, FNM_NOMATCH},
		{"a[/]b", "a/b", FNM_PATHNAME, FNM_NOMATCH},
		{"a/b", "a/b", FNM_PATHNAME, 0},
		{"*", "a/b", FNM_PATHNAME, FNM_NOMATCH},
		{"*", "a/b", FNM_PATHNAME | FNM_LEADING_DIR, 0},
		{"a", "a/b/c", FNM_LEADING_DIR, 0},
		{"a", "ab", FNM_LEADING_DIR, FNM_NOMATCH},
		{"[a-c]x", "bx", 0, 0},
		{"[!a]x", "ax", 0, FNM_NOMATCH},
		{"[^a]x", "bx", 0, 0},
		{"[]]", "]", 0, 0},
		{"[!]]", "]", 0, FNM_NOMATCH},
		{"[a-]", "-", 0, 0},
		// An unterminated bracket never matches, not even itself.
		{"[a", "[a", 0, FNM_NOMATCH},
		{"[a", "a", 0, FNM_NOMATCH},
		{"*[a", "x[a", 0, FNM_NOMATCH},
		{"\\*", "*", 0, 0},
		{"\\*", "x", 0, FNM_NOMATCH},
		{"\\*", "\\x", FNM_NOESCAPE, 0},
		{"[\\]]", "]", 0, 0},
		{"[\\]]", "\\]", FNM_NOESCAPE, 0},
		{"*", ".a", FNM_PERIOD, FNM_NOMATCH},
		{"?a", ".a", FNM_PERIOD, FNM_NOMATCH},
		{"[.]a", ".a", FNM_PERIOD, FNM_NOMATCH},
		{".*", ".a", FNM_PERIOD, 0},
		{"a/*", "a/.b", FNM_PERIOD | FNM_PATHNAME, FNM_NOMATCH},
		{"a/.*", "a/.b", FNM_PERIOD | FNM_PATHNAME, 0},
		{"a*", "a.b", FNM_PERIOD | FNM_PATHNAME, 0},
		// The rest after a "*" is matched without FNM_PERIOD.
		{"*/*", "a/.b", FNM_PERIOD | FNM_PATHNAME, 0},
		{"*?[.]", "b.", FNM_PERIOD | FNM_PATHNAME, 0},
		{"**a", "xa", 0, 0},
		{"*?*?", "a", 0, FNM_NOMATCH},
		{"*?*?", "ab", 0, 0},
		{"A[B-C]", "ab", FNM_CASEFOLD, 0},
		{"A[B-C]", "ab", 0, FNM_NOMATCH},
		{"a\\", "a\\", 0, FNM_NOMATCH},
		// Escapes inside a bracket: at either end of a range, and cut
		// off by the end of the pattern (no match, nothing read past it).
		{"[\\a-c]", "b", 0, 0},
		{"[a-\\c]", "b", 0, 0},
		{"[a-\\c]", "d", 0, FNM_NOMATCH},
		{"[\\!]", "!", 0, 0},
		{"[\\", "\\", 0, FNM_NOMATCH},
		{"[\\", "[", 0, FNM_NOMATCH},
		{"[a-\\", "a", 0, FNM_NOMATCH},
		{"[a-\\", "[a-", 0, FNM_NOMATCH},
		{"*[a-\\", "xa", 0, FNM_NOMATCH},
		{"[Z-\\]", "[", FNM_NOESCAPE, 0},
		{"[Z-\\]", "[", 0, FNM_NOMATCH},
		{"", "", 0, 0},
		{"", "a", 0, FNM_NOMATCH},
	};
	for (const match_case &c : cases)
		EXPECT_EQ(vexmoor::fnmatch(c.pattern, c.name, c.flags), c.result)
			<< "pattern '" << c.pattern << "' name '" << c.name << "' flags " << c.flags;
}

TEST(WildcardFnmatch, MatchesHostOnRandomPatterns)
{
	std::mt19937 rng(20261222);
	int compared = 0;
	int mismatches = 0;
	int matched = 0;
	for (int i = 0; i < 60000; i++) {
		std::string p, s;
		random_case(rng, p, s);
		int flags = static_cast<int>(rng() % 32);
		// After a "*" the rest is matched without FNM_PERIOD: under
		// FNM_PATHNAME a "." that starts a later name is not protected,
		// where the host protects it; and the host takes a "." just after
		// what "*?" consumed for a leading one. With FNM_PERIOD the names
		// hold a "." only at their start; the rest is in the table.
		if ((flags & FNM_PERIOD) && (flags & FNM_PATHNAME))
			flags &= ~FNM_PATHNAME;
		if (flags & FNM_PERIOD)
			for (size_t k = 1; k < s.size(); k++)
				if (s[k] == '.')
					s[k] = 'a';
		int ours = vexmoor::fnmatch(p.c_str(), s.c_str(), flags);
		int host = hostwild::fnmatch(p, s, flags) ? FNM_NOMATCH : 0;
		compared++;
		matched += host == 0;
		if (ours != host) {
			ADD_FAILURE() << "pattern '" << p << "' name '" << s << "' flags " << flags
				      << ": ours " << ours << ", host " << host;
			if (++mismatches > 40)
				return;
		}
	}
	// Both outcomes are well represented, or the comparison says little.
	EXPECT_GT(matched, compared / 5);
	EXPECT_LT(matched, compared * 4 / 5);
}

// Many "*" against a long string that almost matches: each "*" tried every
// position again for every position of the one before, so these took time
// in a power of the string's length (minutes for the first); a "*" whose
// rest runs out of string now settles it for the stars before it too.
TEST(WildcardFnmatch, ManyStarsTakeLinearPasses)
{
	const std::string as(200, 'a');
	struct {
		std::string pattern;
		std::string name;
		int flags;
		int want;
	} const cases[] = {
		{"*a*a*a*a*a*a*a*a*a*a*b", as, 0, FNM_NOMATCH},
		{"*a*a*a*a*a*a*a*a*a*a*a", as, 0, 0},
		{"*[a]*?*[!b]*a*a*a*a*a*a*b", as, FNM_PATHNAME, FNM_NOMATCH},
		{"*a*a*a*a*a*a*a*a*/*b", as + "/" + as, FNM_PATHNAME, FNM_NOMATCH},
		{"*a*a*a*a*a*a*a*a*/*a", as + "/" + as, FNM_PATHNAME, 0},
		{"*/*a*a*a*a*a*a*c", as + "/" + as + "/" + as + "c", FNM_PATHNAME, FNM_NOMATCH},
		{"*/*/*a*a*a*a*a*a*c", as + "/" + as + "/" + as + "c", FNM_PATHNAME, 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(vexmoor::fnmatch(c.pattern.c_str(), c.name.c_str(), c.flags), c.want) << c.pattern;
}

} // namespace
