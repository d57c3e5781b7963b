// glob over a RAM file system: the documented results as a table, the result
// vector's bookkeeping, and random patterns over a random tree compared with
// the host's glob(3) over the same tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fs_fixture.h"
#include "fnmatch.h"
#include "glob.h"
#include "host_wildcard.h"

namespace {

using namespace vexmoor;

class WildcardGlob : public test::fs_test {
protected:
	static void touch(const char *path) { write_string(path, ""); }

	struct result {
		int ret;
		std::vector<std::string> names;
	};

	static result run(const char *pattern, int flags)
	{
		glob_t g = {};
		result r;
		r.ret = glob(pattern, flags, nullptr, &g);
		for (size_t i = 0; i < g.gl_pathc; i++)
			r.names.push_back(g.gl_pathv[i]);
		globfree(&g);
		return r;
	}
};

using names = std::vector<std::string>;

TEST_F(WildcardGlob, Table)
{
	ASSERT_EQ(vexmoor::mkdir("/d", 0), 0);
	touch("/d/b");
	touch("/d/a");
	touch("/d/.hidden");
	ASSERT_EQ(vexmoor::mkdir("/d/sub", 0), 0);
	touch("/d/sub/init");
	ASSERT_EQ(vexmoor::mkdir("/e", 0), 0);
	touch("/e/init");
	touch("/e/x");
	ASSERT_EQ(vexmoor::mkdir("/env", 0), 0);
	ASSERT_EQ(vexmoor::mkdir("/env/bin", 0), 0);
	touch("/env/bin/init");
	touch("/env/bin/boot");
	ASSERT_EQ(vexmoor::chdir("/d"), 0);

	struct {
		const char *pattern;
		int flags;
		int ret;
		names expect;
	} cases[] = {
		{"*", 0, 0, {"a", "b", "sub"}},
		{"*", GLOB_PERIOD, 0, {".", "..", ".hidden", "a", "b", "sub"}},
		{".*", 0, 0, {".", "..", ".hidden"}},
		{"*", GLOB_MARK, 0, {"a", "b", "sub/"}},
		{"/env/bin/*", 0, 0, {"/env/bin/boot", "/env/bin/init"}},
		{"/e*/init", 0, 0, {"/e/init"}},
		{"/*/init", 0, 0, {"/e/init"}},
		{"/*/*/init", 0, 0, {"/d/sub/init", "/env/bin/init"}},
		{"/d/[a-b]", 0, 0, {"/d/a", "/d/b"}},
		{"/d/[!a]", 0, 0, {"/d/b"}},
		{"/d/[a", 0, GLOB_NOMATCH, {}},
		{"nothing*", 0, GLOB_NOMATCH, {}},
		{"nothing*", GLOB_NOCHECK, 0, {"nothing*"}},
		{"/no/dir/*", GLOB_NOCHECK, 0, {"/no/dir/*"}},
		{"/no*/x", GLOB_NOCHECK, 0, {"/no*/x"}},
		{"/no/dir/*", GLOB_ERR, GLOB_ABORTED, {}},
		// A word without wildcards is looked for in its directory.
		{"a", 0, 0, {"a"}},
		{"zz", 0, GLOB_NOMATCH, {}},
		{"zz", GLOB_NOCHECK, 0, {"zz"}},
		{"/d/sub", GLOB_MARK, 0, {"/d/sub/"}},
		{"\\a", 0, 0, {"a"}},
		{"sub/", 0, 0, {"sub/"}},
		// Only a directory part longer than one character is globbed with
		// GLOB_MARK; a one-letter one is searched for an empty name.
		{"a/", 0, GLOB_NOMATCH, {}},
		{"a/", GLOB_NOCHECK, 0, {"a/"}},
		// With GLOB_ERR a regular file where a directory is needed stops the
		// walk.
		{"*/init", GLOB_ERR, GLOB_ABORTED, {}},
		{"*/init", 0, 0, {"sub/init"}},
		{"*", 0x100, -1, {}},
		{"*", 0x8000, -1, {}},
		{"*", 0x200 | 0x4000, 0, {"a", "b", "sub"}},
	};
	for (auto &c : cases) {
		result r = run(c.pattern, c.flags);
		EXPECT_EQ(r.ret, c.ret) << c.pattern << " flags " << c.flags;
		EXPECT_EQ(r.names, c.expect) << c.pattern << " flags " << c.flags;
	}

	glob_t g = {};
	EXPECT_EQ(glob(nullptr, 0, nullptr, &g), -1);
	EXPECT_EQ(vexmoor::errno_value, EINVAL);
	EXPECT_EQ(glob("*", 0, nullptr, nullptr), -1);
}

// A word of many wildcard directory levels or trailing slashes: each level
// was a call of its own holding a copy of the directory part, so a long
// word took memory (and, on the board, stack) in the square of its length
// until the heap ran out and the loader panicked.
TEST_F(WildcardGlob, LongWordsOfLevels)
{
	ASSERT_EQ(vexmoor::mkdir("/d", 0), 0);
	ASSERT_EQ(vexmoor::mkdir("/d/e", 0), 0);
	touch("/d/e/f");

	std::string deep;
	for (int i = 0; i < 40000; i++)
		deep += "/*";
	EXPECT_EQ(run(deep.c_str(), 0).ret, GLOB_NOMATCH);
	result r = run(deep.c_str(), GLOB_NOCHECK);
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(r.names, names{deep}) << "no match gives the word back";

	std::string slashes = "/d" + std::string(100000, '/');
	r = run(slashes.c_str(), 0);
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(r.names, names{"/d/"});

	// Levels that exist still expand.
	r = run("/*/*/*", 0);
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(r.names, names{"/d/e/f"});
	r = run("/d///", 0);
	EXPECT_EQ(r.names, names{"/d/"});
}

TEST_F(WildcardGlob, Vector)
{
	touch("/b");
	touch("/a");
	touch("/c");
	ASSERT_EQ(vexmoor::mkdir("/x", 0), 0);
	touch("/x/y");

	glob_t g = {};
	g.gl_offs = 2;
	ASSERT_EQ(glob("/[ab]", GLOB_DOOFFS, nullptr, &g), 0);
	ASSERT_EQ(g.gl_pathc, 2u);
	EXPECT_EQ(g.gl_pathv[0], nullptr);
	EXPECT_EQ(g.gl_pathv[1], nullptr);
	EXPECT_STREQ(g.gl_pathv[2], "/a");
	EXPECT_STREQ(g.gl_pathv[3], "/b");
	EXPECT_EQ(g.gl_pathv[4], nullptr);
	EXPECT_TRUE(g.gl_flags & GLOB_MAGCHAR);

	// Appended names are sorted among themselves, after the earlier ones.
	ASSERT_EQ(glob("/x/*", GLOB_DOOFFS | GLOB_APPEND, nullptr, &g), 0);
	ASSERT_EQ(glob("/c", GLOB_DOOFFS | GLOB_APPEND, nullptr, &g), 0);
	EXPECT_FALSE(g.gl_flags & GLOB_MAGCHAR) << "the last pattern had no wildcards";
	ASSERT_EQ(g.gl_pathc, 4u);
	EXPECT_STREQ(g.gl_pathv[4], "/x/y");
	EXPECT_STREQ(g.gl_pathv[5], "/c");
	EXPECT_EQ(g.gl_pathv[6], nullptr);
	globfree(&g);
	EXPECT_EQ(g.gl_pathv, nullptr);

	// An error callback that complains stops the walk at the unreadable
	// directory; one that does not lets it count as empty.
	static std::string seen;
	auto complain = [](const char *dir, int) {
		seen = dir;
		return 1;
	};
	auto shrug = [](const char *, int) { return 0; };
	g = {};
	EXPECT_EQ(glob("/nodir/*", 0, complain, &g), GLOB_ABORTED);
	EXPECT_EQ(seen, "/nodir");
	EXPECT_EQ(glob("/nodir/*", 0, shrug, &g), GLOB_NOMATCH);
	globfree(&g);
}

TEST_F(WildcardGlob, GlobPatternP)
{
	struct {
		const char *pattern;
		int quote;
		int result;
	} cases[] = {
		{"abc", 1, 0}, {"a*", 1, 1}, {"a?", 0, 1}, {"[a]", 1, 1}, {"[a", 1, 0},
		{"a]", 1, 0}, {"\\*", 1, 0}, {"\\*", 0, 1}, {"\\[a]", 1, 0}, {"", 1, 0},
	};
	for (auto &c : cases)
		EXPECT_EQ(glob_pattern_p(c.pattern, c.quote), c.result) << c.pattern;
}

// The same random tree below a host directory and below /w in the RAM file
// system: names of a, b and "." with some directories holding more.
void make_tree(std::mt19937 &rng, const std::string &host, const std::string &ours, int depth)
{
	static const char chars[] = "ab.";
	int n = 2 + static_cast<int>(rng() % 4);
	for (int i = 0; i < n; i++) {
		std::string name;
		for (int k = 1 + static_cast<int>(rng() % 3); k > 0; k--)
			name += chars[rng() % 3];
		if (name == "." || name == "..")
			continue;
		std::string h = host + "/" + name;
		std::string o = ours + "/" + name;
		struct vexmoor::stat s;
		if (!vexmoor::lstat(o.c_str(), &s))
			continue;
		if (depth < 2 && rng() % 3 == 0) {
			hostwild::make_dir(h);
			ASSERT_EQ(vexmoor::mkdir(o.c_str(), 0), 0) << o;
			make_tree(rng, h, o, depth + 1);
		} else {
			hostwild::make_file(h);
			ASSERT_EQ(vexmoor::write_file(o.c_str(), const_cast<char *>(""), 0), 0) << o;
		}
	}
}

std::string random_component(std::mt19937 &rng)
{
	static const char *const tokens[] = {"a", "b", ".", "*", "*", "?", "[ab]", "[!a]", "\\a", "[.]"};
	std::string c;
	for (int k = 1 + static_cast<int>(rng() % 3); k > 0; k--)
		c += tokens[rng() % std::size(tokens)];
	return c;
}

TEST_F(WildcardGlob, MatchesHostOnRandomPatterns)
{
	std::string host = hostwild::make_temp_dir();
	ASSERT_FALSE(host.empty());
	std::mt19937 rng(4142);
	ASSERT_EQ(vexmoor::mkdir("/w", 0), 0);
	make_tree(rng, host, "/w", 0);
	ASSERT_EQ(vexmoor::chdir("/w"), 0);

	// GLOB_ERR is left out: the host ignores a regular file where a
	// directory is needed, glob here stops there (see the table).
	const int flag_choices[] = {GLOB_MARK, GLOB_NOSORT, GLOB_NOCHECK, GLOB_NOESCAPE};
	int compared = 0;
	int found = 0;
	int mismatches = 0;
	for (int i = 0; i < 3000 && mismatches < 20; i++) {
		std::vector<std::string> parts = {random_component(rng)};
		for (int k = static_cast<int>(rng() % 3); k > 0; k--)
			parts.push_back(random_component(rng));
		// ".." would lead out of the tree, into directories that differ.
		bool leaves = false;
		for (auto &c : parts)
			leaves |= !fnmatch(c.c_str(), "..", FNM_PERIOD);
		if (leaves)
			continue;
		std::string pattern = parts[0];
		for (size_t k = 1; k < parts.size(); k++)
			pattern += "/" + parts[k];
		int flags = 0;
		for (int f : flag_choices)
			if (rng() % 3 == 0)
				flags |= f;

		result ours = run(pattern.c_str(), flags);
		hostwild::glob_result theirs = hostwild::glob(host, pattern, flags);
		// Unsorted results come in each directory's own order.
		if (flags & GLOB_NOSORT) {
			std::sort(ours.names.begin(), ours.names.end());
			std::sort(theirs.names.begin(), theirs.names.end());
		}
		compared++;
		found += !theirs.names.empty();
		if (ours.ret != theirs.ret || ours.names != theirs.names) {
			std::string a, b;
			for (auto &n : ours.names)
				a += " " + n;
			for (auto &n : theirs.names)
				b += " " + n;
			ADD_FAILURE() << "pattern '" << pattern << "' flags " << flags << ": ours " << ours.ret
				      << a << "; host " << theirs.ret << b;
			mismatches++;
		}
	}
	EXPECT_GT(found, compared / 10);
	hostwild::remove_tree(host);
}

} // namespace
