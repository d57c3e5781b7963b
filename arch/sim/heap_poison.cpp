// The heap's poisoning in the sanitizer build: the calls of the address
// checker's interface, and a line after each of its reports that says where
// in the loader's heap the faulting address lies.

#ifdef VEXMOOR_HEAP_POISON

#include <sanitizer/asan_interface.h>

#include <cstdio>

#include "common/dlmalloc.h"
#include "heap_poison.h"

namespace vexmoor {

namespace {

void describe_heap_address(const char *)
{
	const char *addr = static_cast<const char *>(__asan_get_report_address());
	dlmalloc::heap_place place;
	if (!addr || !dlmalloc::find_chunk(addr, &place))
		return;
	const char *what = __asan_get_report_access_type() ? "write" : "read";
	const size_t size = __asan_get_report_access_size();
	if (!place.in_use) {
		std::fprintf(stderr, "loader heap: %s of %zu bytes at %p inside a free chunk (%p, %zu bytes)\n",
			     what, size, static_cast<const void *>(addr), static_cast<const void *>(place.mem),
			     place.usable);
		return;
	}
	// The block's length is where its usable bytes end.
	const char *poisoned = static_cast<const char *>(__asan_region_is_poisoned(
		const_cast<char *>(place.mem), place.usable));
	const size_t length = poisoned ? static_cast<size_t>(poisoned - place.mem) : place.usable;
	if (addr < place.mem) {
		std::fprintf(stderr, "loader heap: %s of %zu bytes at %p in the header of the %zu-byte block at %p\n",
			     what, size, static_cast<const void *>(addr), length,
			     static_cast<const void *>(place.mem));
		return;
	}
	std::fprintf(stderr, "loader heap: %s of %zu bytes at %p, %zu bytes past the end of the %zu-byte block at %p\n",
		     what, size, static_cast<const void *>(addr),
		     static_cast<size_t>(addr - (place.mem + length)), length,
		     static_cast<const void *>(place.mem));
}

// Installed before anything runs: a report from the first allocation on
// gets its line.
[[gnu::constructor]] void install_report_hook()
{
	__asan_set_error_report_callback(describe_heap_address);
}

} // namespace

void heap_poison(const void *mem, size_t bytes)
{
	__asan_poison_memory_region(mem, bytes);
}

void heap_unpoison(const void *mem, size_t bytes)
{
	__asan_unpoison_memory_region(mem, bytes);
}

} // namespace vexmoor

#endif
