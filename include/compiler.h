// Attributes and small helpers that the compiler provides.
#pragma once

#include <cstddef>

#define __section(s) __attribute__((section(s)))
#define __used __attribute__((used))
#define __aligned(a) __attribute__((aligned(a)))
#define __printf(a, b) __attribute__((format(printf, a, b)))
#define __noreturn [[noreturn]]
#define __iomem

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
