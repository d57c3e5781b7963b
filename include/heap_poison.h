// What the heap tells an address checker about its memory: in the sanitizer
// build of the simulation every byte of the heap but those of the blocks in
// use is marked unusable, so an overflow or a use after free inside the
// malloc area is caught. Elsewhere these calls are empty.
#pragma once

#include "types.h"

namespace vexmoor {

#ifdef VEXMOOR_HEAP_POISON
// Marks [mem, mem + bytes) unusable / usable again (arch/sim/heap_poison.cpp).
void heap_poison(const void *mem, size_t bytes);
void heap_unpoison(const void *mem, size_t bytes);
constexpr bool heap_poisoning = true;
#else
inline void heap_poison(const void *, size_t) {}
inline void heap_unpoison(const void *, size_t) {}
constexpr bool heap_poisoning = false;
#endif

} // namespace vexmoor
