// Error numbers (the Linux values; functions return them negated), the
// global errno of the file calls, and error pointers.
#pragma once

#include <cstdint>

// The numbers are macros, as in a C library, so that a host header of the
// simulation that defines them too agrees with these to the letter.
#define EPERM 1
#define ENOENT 2
#define EINTR 4
#define EIO 5
#define ENXIO 6
#define E2BIG 7
#define ENOEXEC 8
#define EBADF 9
#define EAGAIN 11
#define ENOMEM 12
#define EACCES 13
#define EFAULT 14
#define EBUSY 16
#define EEXIST 17
#define ENODEV 19
#define ENOTDIR 20
#define EISDIR 21
#define EINVAL 22
#define EMFILE 24
#define ENOSPC 28
#define ESPIPE 29
#define EROFS 30
#define ERANGE 34
#define ENAMETOOLONG 36
#define ENOSYS 38
#define ENOTEMPTY 39
#define EADDRINUSE 98
#define EILSEQ 84
#define ENETDOWN 100
#define ENETUNREACH 101
#define ETIMEDOUT 110
#define EHOSTUNREACH 113

namespace vexmoor {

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
