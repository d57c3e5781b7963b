// Fixed-width types shared by the whole loader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexmoor {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;
using size_t = std::size_t;
using ssize_t = std::ptrdiff_t;
using loff_t = std::int64_t;

// An address of the board: 32 bits on the board. The simulation keeps the
// width of a host pointer so that buffers of the simulator itself can be
// described by a resource as well.
using resource_size_t = unsigned long;

using va_list = __builtin_va_list;
#define va_start(v, l) __builtin_va_start(v, l)
#define va_end(v) __builtin_va_end(v)
#define va_arg(v, l) __builtin_va_arg(v, l)
#define va_copy(d, s) __builtin_va_copy(d, s)

} // namespace vexmoor
