// Fixed-width types shared by the whole loader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexmoor {

static_assert(sizeof(int) == 4);

using u8 = std::uint8_t;
using u16 = std::uint16_t;
// Plain int types, so that formats (%x, %u) mean the same on the board,
// whose C library makes uint32_t a long, and on the host.
using u32 = unsigned int;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = int;
using s64 = std::int64_t;
using size_t = std::size_t;
using ssize_t = std::ptrdiff_t;
using loff_t = std::int64_t;

// An address of the board: 32 bits on the board. The simulation keeps the
// width of a host pointer so that buffers of the simulator itself can be
// described by a resource as well.
using resource_size_t = unsigned long;

using va_list = __builtin_va_list;
// The host's stdarg.h, where a test or the simulation includes it, defines
// the same macros.
#ifndef va_start
#define va_start(v, l) __builtin_va_start(v, l)
#define va_end(v) __builtin_va_end(v)
#define va_arg(v, l) __builtin_va_arg(v, l)
#define va_copy(d, s) __builtin_va_copy(d, s)
#endif

} // namespace vexmoor
