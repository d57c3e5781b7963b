// Matching one name against a shell wildcard pattern.
#pragma once

namespace vexmoor {

constexpr int FNM_NOMATCH = 1;

constexpr int FNM_PATHNAME = 1;    // "/" is matched only by "/"
constexpr int FNM_NOESCAPE = 2;    // a backslash is an ordinary character
constexpr int FNM_PERIOD = 4;      // a leading "." is matched only by "."
constexpr int FNM_LEADING_DIR = 8; // the pattern may match up to a "/"
constexpr int FNM_CASEFOLD = 16;   // letters match without regard to case

// 0 when string matches pattern, else FNM_NOMATCH.
int fnmatch(const char *pattern, const char *string, int flags);

} // namespace vexmoor
