// Attributes and small helpers that the compiler provides.
#pragma once

#include <cstddef>

// Attributes the language has no spelling of its own for; a function that
// does not return is [[noreturn]].
#define VEXMOOR_SECTION(s) __attribute__((section(s)))
#define VEXMOOR_USED __attribute__((used))
#define VEXMOOR_ALIGNED(a) __attribute__((aligned(a)))
#define VEXMOOR_PRINTF(a, b) __attribute__((format(printf, a, b)))

namespace vexmoor {

template <typename T, std::size_t N>
constexpr std::size_t ARRAY_SIZE(const T (&)[N]) noexcept
{
	return N;
}

template <typename T>
constexpr T round_up(T x, T a)
{
	return (x + a - 1) / a * a;
}

template <typename T>
constexpr T round_down(T x, T a)
{
	return x / a * a;
}

} // namespace vexmoor
