// The host's fnmatch(3) and glob(3) and a scratch directory, for the
// wildcard tests (see host_wildcard.h).
#include "host_wildcard.h"

#include <fnmatch.h>
#include <glob.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace hostwild {

int fnmatch(const std::string &pattern, const std::string &name, int flags)
{
	// The leading :: is needed: without it the call would resolve to this wrapper again and
	// recurse without end.
	return ::fnmatch(pattern.c_str(), name.c_str(), flags);
}

glob_result glob(const std::string &dir, const std::string &pattern, int flags)
{
	char old[4096];
	// The working directory belongs to the whole process, so no other thread may use relative
	// paths until it is restored below. -100 means that glob never ran.
	if (!getcwd(old, sizeof(old)) || chdir(dir.c_str()))
		return {-100, {}};
	glob_t g = {};
	glob_result r;
	r.ret = ::glob(pattern.c_str(), flags, nullptr, &g);
	for (size_t i = 0; i < g.gl_pathc; i++)
		r.names.push_back(g.gl_pathv[i]);
	// The names were copied into strings above because this call releases gl_pathv.
	globfree(&g);
	if (chdir(old))
		r.ret = -101;
	return r;
}

std::string make_temp_dir()
{
	std::string t = (std::filesystem::temp_directory_path() / "vexmoor-wild-XXXXXX").string();
	// mkdtemp replaces the six X characters in place, so t then holds the real name.
	if (!mkdtemp(t.data()))
		return "";
	return t;
}

void remove_tree(const std::string &dir)
{
	// With an error_code, remove_all reports a failure there instead of throwing, and it is
	// dropped.
	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
}

void make_dir(const std::string &path)
{
	::mkdir(path.c_str(), 0755);
}

void make_file(const std::string &path)
{
	if (FILE *f = std::fopen(path.c_str(), "w"))
		std::fclose(f);
}

} // namespace hostwild
