// Error numbers (the Linux values; functions return them negated), the
// global errno of the file calls, and error pointers.
#pragma once

#include <cstdint>

namespace vexmoor {

constexpr int EPERM = 1;
constexpr int ENOENT = 2;
constexpr int EINTR = 4;
constexpr int EIO = 5;
constexpr int ENXIO = 6;
constexpr int E2BIG = 7;
constexpr int ENOEXEC = 8;
constexpr int EBADF = 9;
constexpr int ENOMEM = 12;
constexpr int EACCES = 13;
constexpr int EFAULT = 14;
constexpr int EBUSY = 16;
constexpr int EEXIST = 17;
constexpr int ENODEV = 19;
constexpr int ENOTDIR = 20;
constexpr int EISDIR = 21;
constexpr int EINVAL = 22;
constexpr int ENOSPC = 28;
constexpr int ESPIPE = 29;
constexpr int EROFS = 30;
constexpr int ENAMETOOLONG = 36;
constexpr int ENOSYS = 38;
constexpr int ENOTEMPTY = 39;
constexpr int ENETDOWN = 100;
constexpr int ENETUNREACH = 101;
constexpr int ETIMEDOUT = 110;
constexpr int EHOSTUNREACH = 113;

// The last error of the file calls, as a positive number.
extern int errno_value;

constexpr long MAX_ERRNO = 4095;

template <typename T = void>
[[nodiscard]] inline T *ERR_PTR(long error)
{
	return reinterpret_cast<T *>(static_cast<std::intptr_t>(error));
}

[[nodiscard]] inline long PTR_ERR(const void *ptr)
{
	return static_cast<long>(reinterpret_cast<std::intptr_t>(ptr));
}

[[nodiscard]] inline bool IS_ERR(const void *ptr)
{
	return reinterpret_cast<std::uintptr_t>(ptr) >= static_cast<std::uintptr_t>(-MAX_ERRNO);
}

[[nodiscard]] inline bool IS_ERR_OR_NULL(const void *ptr)
{
	return !ptr || IS_ERR(ptr);
}

} // namespace vexmoor

// As in a C library, errno names the variable. A host header of the
// simulation may have defined it already; such files use errno_value.
#ifndef errno
#define errno (::vexmoor::errno_value)
#endif
