// The malloc area: the stretch of SDRAM the heap grows into through sbrk.
// Memory handed out is zero-filled; nothing is ever given back.

#include "common/dlmalloc.h"
#include "heap_poison.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

constinit static unsigned long malloc_start;
constinit static unsigned long malloc_end;
constinit static unsigned long malloc_brk;

void mem_malloc_init(void *start, void *end)
{
	// What an earlier heap marked unusable is plain memory again.
	if (malloc_brk > malloc_start)
		heap_unpoison(reinterpret_cast<void *>(malloc_start), malloc_brk - malloc_start);
	malloc_start = reinterpret_cast<unsigned long>(start);
	malloc_end = reinterpret_cast<unsigned long>(end);
	malloc_brk = malloc_start;
	// A new area is a new heap: no chunk of an earlier one stays in use.
	dlmalloc::reset();
}

unsigned long mem_malloc_start()
{
	return malloc_start;
}

unsigned long mem_malloc_end()
{
	return malloc_end;
}

void *sbrk(ptrdiff_t increment)
{
	unsigned long old = malloc_brk;
	unsigned long next;

	// A step that wraps the address space is outside the area as well.
	if (increment >= 0) {
		if (__builtin_add_overflow(old, static_cast<unsigned long>(increment), &next))
			return nullptr;
	} else {
		unsigned long down = 0ul - static_cast<unsigned long>(increment);
		if (down > old)
			return nullptr;
		next = old - down;
	}
	if (next < malloc_start || next > malloc_end)
		return nullptr;

	malloc_brk = next;
	if (old && increment > 0)
		memset(reinterpret_cast<void *>(old), 0, static_cast<size_t>(increment));

	return reinterpret_cast<void *>(old);
}

} // namespace vexmoor
