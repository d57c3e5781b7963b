// Allocation that never comes back empty-handed: out of memory ends the
// program with a panic, so callers need no failure path.

#include "malloc.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

namespace {

void *check(void *p)
{
	if (!p)
		panic("ERROR: out of memory\n");
	return p;
}

} // namespace

void *xmalloc(size_t size)
{
	return check(malloc(size));
}

void *xzalloc(size_t size)
{
	void *p = xmalloc(size);

	memset(p, 0, size);
	return p;
}

void *xrealloc(void *ptr, size_t size)
{
	return check(realloc(ptr, size));
}

void *xmemalign(size_t align, size_t size)
{
	return check(memalign(align, size));
}

char *xstrdup(const char *s)
{
	return static_cast<char *>(check(strdup(s)));
}

} // namespace vexmoor
