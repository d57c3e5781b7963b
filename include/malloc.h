// The heap: all dynamic memory of the loader, grown with sbrk over the
// malloc area below the image.
#pragma once

#include "types.h"

namespace vexmoor {

[[nodiscard]] void *malloc(size_t bytes);
void free(void *mem);
[[nodiscard]] void *realloc(void *oldmem, size_t bytes);
[[nodiscard]] void *memalign(size_t alignment, size_t bytes);
[[nodiscard]] void *calloc(size_t n, size_t size);

// Never-failing forms: out of memory ends the program with a panic.
[[nodiscard]] void *xmalloc(size_t size);
[[nodiscard]] void *xzalloc(size_t size);
[[nodiscard]] void *xrealloc(void *ptr, size_t size);
[[nodiscard]] void *xmemalign(size_t align, size_t size);
[[nodiscard]] char *xstrdup(const char *s);

// The malloc area (common/memory.cpp).
void mem_malloc_init(void *start, void *end);
unsigned long mem_malloc_start();
unsigned long mem_malloc_end();
void *sbrk(ptrdiff_t increment);

} // namespace vexmoor
