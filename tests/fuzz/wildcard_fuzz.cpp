// The wildcard matcher and glob over arbitrary patterns. The input's first
// two bytes are flags (fnmatch's, then glob's low byte), the third chooses
// gl_offs, the rest up to a NUL is the pattern and after it the name to
// match. fnmatch must answer 0 or 1, and agree with the host C library's
// for patterns of literals, "*" and "?" (bracket expressions and
// backslashes differ on purpose: no character classes, an unterminated "["
// never matches; the loader folds the case of Latin-1 letters, and matches
// what follows a "*" without FNM_PERIOD). glob runs in a small fixed tree: its result is one of
// glob's answers, every name it returns exists (unless it is the pattern
// given back under GLOB_NOCHECK), carries "/" exactly for a directory under
// GLOB_MARK, is sorted unless GLOB_NOSORT, and GLOB_APPEND adds to a
// result without losing it.
#include <algorithm>
#include <string>

#include "fnmatch.h"
#include "fuzz_support.h"
#include "glob.h"
#include "libfile.h"

// The host C library's, whose flag values are the loader's.
extern "C" int fnmatch(const char *pattern, const char *string, int flags) noexcept;

namespace {

const char *const tree[] = {
	"/w/a", "/w/b", "/w/ab", "/w/a b", "/w/.hidden", "/w/[x]", "/w/*",
	"/w/sub/x", "/w/sub/y", "/w/sub/.z", "/w/sub2/x", "/w/sub2/deep/x",
};

void check_result(const vexmoor::glob_t &g, int ret, int flags, const char *pattern, size_t from)
{
	if (ret != 0 && ret != vexmoor::GLOB_ABORTED && ret != vexmoor::GLOB_NOMATCH && ret != -1)
		abort();
	if (ret)
		return;
	size_t offs = (flags & vexmoor::GLOB_DOOFFS) ? g.gl_offs : 0;
	if (!g.gl_pathv || g.gl_pathv[offs + g.gl_pathc])
		abort();
	for (size_t i = 0; i < offs; i++)
		if (g.gl_pathv[i])
			abort();
	for (size_t i = offs + from; i < offs + g.gl_pathc; i++) {
		const char *name = g.gl_pathv[i];
		if (!name)
			abort();
		// The pattern given back (for "dir/", its directory part; a name
		// part given back is joined to the directory part as found).
		if (flags & vexmoor::GLOB_NOCHECK) {
			const char *last = strrchr(pattern, '/');
			size_t nl = strlen(name), tl = last ? strlen(last + 1) : 0;
			if (!strncmp(name, pattern, nl) ||
			    (last && nl >= tl && !strcmp(name + nl - tl, last + 1)))
				continue;
		}
		std::string path = name;
		bool slash = !path.empty() && path.back() == '/' && path != "/";
		if (slash)
			path.pop_back();
		struct vexmoor::stat s {};
		if (vexmoor::lstat(path.c_str(), &s)) {
			if (getenv("WILDCARD_FUZZ_VERBOSE"))
				fprintf(stderr, "[%s] from [%s]: no such name\n", name, pattern);
			abort();
		}
		if (flags & vexmoor::GLOB_MARK) {
			struct vexmoor::stat t {};
			bool dir = !vexmoor::stat(path.c_str(), &t) && S_ISDIR(t.st_mode);
			if (dir != slash && path != "/")
				abort();
		}
		if (!(flags & vexmoor::GLOB_NOSORT) && i > offs + from &&
		    strcmp(g.gl_pathv[i - 1], name) > 0)
			abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	for (const char *path : tree) {
		std::string dir = path;
		dir.resize(dir.rfind('/'));
		if (vexmoor::make_directory(dir.c_str()))
			abort();
		int fd = vexmoor::open(path, O_WRONLY | O_CREAT);
		if (fd < 0)
			abort();
		vexmoor::close(fd);
	}
	if (vexmoor::symlink("sub", "/w/link") || vexmoor::symlink("nowhere", "/w/dangling") ||
	    vexmoor::chdir("/w"))
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 3 || size > 600)
		return 0;
	const int fflags = data[0] & 31;
	const int gflags = data[1];
	const size_t offs = data[2] % 4;
	std::string rest(reinterpret_cast<const char *>(data + 3), size - 3);
	std::string pattern = rest.c_str();
	std::string name = rest.size() > pattern.size() ? rest.c_str() + pattern.size() + 1 : "";

	int m = vexmoor::fnmatch(pattern.c_str(), name.c_str(), fflags);
	if (m != 0 && m != vexmoor::FNM_NOMATCH)
		abort();
	// The loader's letters are Latin-1 (0xde folds to 0xfe), the host's in
	// its C locale ASCII only: case folding is compared on ASCII alone.
	auto ascii = [](const std::string &t) {
		return std::all_of(t.begin(), t.end(), [](char c) { return !(c & 0x80); });
	};
	// After a "*" the rest is matched without FNM_PERIOD, by the loader's
	// rule: a "." after a "/" is not kept from the stars after the first.
	const bool period_after_slash = (fflags & vexmoor::FNM_PERIOD) &&
					(fflags & vexmoor::FNM_PATHNAME) &&
					name.find("/.") != std::string::npos;
	if (pattern.find_first_of("[\\") == std::string::npos && !period_after_slash &&
	    (!(fflags & vexmoor::FNM_CASEFOLD) || (ascii(pattern) && ascii(name)))) {
		int host = ::fnmatch(pattern.c_str(), name.c_str(), fflags);
		if ((host == 0) != (m == 0))
			abort();
	}

	// Each ".*" component matches ".", ".." and more again: the results
	// grow as a power of the components, for any glob. A few are enough.
	if (std::count(pattern.begin(), pattern.end(), '/') > 6)
		return 0;
	vexmoor::glob_t g{};
	g.gl_offs = offs;
	int ret = vexmoor::glob(pattern.c_str(), gflags, nullptr, &g);
	check_result(g, ret, gflags, pattern.c_str(), 0);
	if (ret == 0) {
		size_t before = g.gl_pathc;
		std::string first = g.gl_pathv[((gflags & vexmoor::GLOB_DOOFFS) ? offs : 0)];
		int again = vexmoor::glob(pattern.c_str(), gflags | vexmoor::GLOB_APPEND, nullptr, &g);
		check_result(g, again, gflags, pattern.c_str(), before);
		if (again == 0 && (g.gl_pathc != 2 * before ||
				   first != g.gl_pathv[((gflags & vexmoor::GLOB_DOOFFS) ? offs : 0)]))
			abort();
	}
	vexmoor::globfree(&g);
	return 0;
}
