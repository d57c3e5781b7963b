// Matching one name against a shell wildcard pattern: "*", "?", bracket
// expressions with ranges and negation, and backslash quoting. There are no
// character classes or collating symbols.

#include "ctype.h"
#include "fnmatch.h"

namespace vexmoor {

namespace {

unsigned char fold(unsigned char c, int flags)
{
	return (flags & FNM_CASEFOLD) ? tolower(c) : c;
}

// A "." that only a "." may match: at the start of the string, or after a
// "/" when "/" separates names.
bool leading_period(const char *n, const char *string, int flags)
{
	return (flags & FNM_PERIOD) && *n == '.' &&
	       (n == string || ((flags & FNM_PATHNAME) && n[-1] == '/'));
}

// Matches the character c against the bracket expression that starts just
// after its "[" at *pp. Leaves *pp after the closing "]"; false for no
// match and when the "]" is missing (*pp is then null).
bool match_bracket(const char **pp, unsigned char c, int flags)
{
	const char *p = *pp;
	bool negate = *p == '!' || *p == '^';
	if (negate)
		p++;

	bool matched = false;
	bool first = true;
	for (;;) {
		unsigned char lo = *p++;
		if (!lo) {
			*pp = nullptr;
			return false;
		}
		if (lo == ']' && !first)
			break;
		first = false;
		if (lo == '\\' && !(flags & FNM_NOESCAPE)) {
			lo = *p++;
			if (!lo) {
				*pp = nullptr;
				return false;
			}
		}
		unsigned char hi = lo;
		// A "-" before the closing "]" is an ordinary member.
		if (p[0] == '-' && p[1] && p[1] != ']') {
			p++;
			hi = *p++;
			if (hi == '\\' && !(flags & FNM_NOESCAPE)) {
				hi = *p++;
				if (!hi) {
					*pp = nullptr;
					return false;
				}
			}
		}
		lo = fold(lo, flags);
		hi = fold(hi, flags);
		if (c >= lo && c <= hi)
			matched = true;
	}
	*pp = p;
	return matched != negate;
}

// Inside the matcher: the rest of the pattern cannot match here nor at any
// later position (it needs characters past the end of the string, or, with
// FNM_PATHNAME, past the "/" that a "*" may not cross). A "*" that finds
// its rest failing this way gives up at once instead of trying further
// positions, and so do the "*" before it: without that, each "*" tried
// every position again for every position of the one before, and a pattern
// of a few stars took time in a power of the string's length.
constexpr int ABORT = 2;

int match(const char *pattern, const char *string, int flags)
{
	const char *p = pattern;
	const char *n = string;

	while (char pc = *p++) {
		unsigned char c = static_cast<unsigned char>(pc);
		switch (c) {
		case '?':
			if (!*n)
				return ABORT;
			if (((flags & FNM_PATHNAME) && *n == '/') || leading_period(n, string, flags))
				return FNM_NOMATCH;
			break;

		case '\\':
			if (!(flags & FNM_NOESCAPE)) {
				c = static_cast<unsigned char>(*p++);
				if (!c)
					return FNM_NOMATCH;
			}
			if (!*n)
				return ABORT;
			if (fold(c, flags) != fold(*n, flags))
				return FNM_NOMATCH;
			break;

		case '*': {
			if (leading_period(n, string, flags))
				return FNM_NOMATCH;
			// A run of "*" and "?" is one "*" after as many characters
			// as it holds "?".
			for (c = *p; c == '*' || c == '?'; c = *++p) {
				if (c == '?') {
					if (!*n)
						return ABORT;
					if ((flags & FNM_PATHNAME) && *n == '/')
						return FNM_NOMATCH;
					n++;
				}
			}
			if (!c) {
				if (!(flags & FNM_PATHNAME))
					return 0;
				for (const char *s = n; *s; s++)
					if (*s == '/')
						return (flags & FNM_LEADING_DIR) ? 0 : ABORT;
				return 0;
			}

			unsigned char next = c;
			if (next == '\\' && !(flags & FNM_NOESCAPE))
				next = p[1];
			next = fold(next, flags);
			for (; *n; n++) {
				if (c == '[' || fold(*n, flags) == next) {
					int r = match(p, n, flags & ~FNM_PERIOD);
					if (r != FNM_NOMATCH)
						return r;
				}
				// No "*" crosses a "/", and nothing else between two
				// stars matches one but a "/" of the pattern, which
				// meets only the "/" that ends its component: the
				// stars before this one have no other start to offer.
				if ((flags & FNM_PATHNAME) && *n == '/')
					return ABORT;
			}
			return ABORT;
		}

		case '[': {
			if (!*n)
				return ABORT;
			if (((flags & FNM_PATHNAME) && *n == '/') || leading_period(n, string, flags))
				return FNM_NOMATCH;
			if (!match_bracket(&p, fold(*n, flags), flags))
				return FNM_NOMATCH;
			break;
		}

		default:
			if (!*n)
				return ABORT;
			if (fold(c, flags) != fold(*n, flags))
				return FNM_NOMATCH;
			break;
		}
		n++;
	}

	if (!*n || ((flags & FNM_LEADING_DIR) && *n == '/'))
		return 0;
	return FNM_NOMATCH;
}

} // namespace

int fnmatch(const char *pattern, const char *string, int flags)
{
	return match(pattern, string, flags) ? FNM_NOMATCH : 0;
}

} // namespace vexmoor
