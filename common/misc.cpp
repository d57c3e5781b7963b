// Error texts, the global errno of the file calls and perror.

#include "errno.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Turns error numbers into text: strerror searches a fixed table and formats unlisted numbers into
// one shared buffer, while errno_str and perror feed it the current errno.
constinit int errno_value = 0;

namespace {

struct error_text {
	int number;
	const char *text;
};

// Searched from the top by number, so order and gaps do not matter; of two entries with the same
// number the first would win.
constexpr error_text error_texts[] = {
	{.number = 0, .text = "No error"},
	{.number = EPERM, .text = "Operation not permitted"},
	{.number = ENOENT, .text = "No such file or directory"},
	{.number = EINTR, .text = "Interrupted system call"},
	{.number = EIO, .text = "I/O error"},
	{.number = ENXIO, .text = "No such device or address"},
	{.number = E2BIG, .text = "Arg list too long"},
	{.number = ENOEXEC, .text = "Exec format error"},
	{.number = EBADF, .text = "Bad file number"},
	{.number = ENOMEM, .text = "Out of memory"},
	{.number = EACCES, .text = "Permission denied"},
	{.number = EFAULT, .text = "Bad address"},
	{.number = EBUSY, .text = "Device or resource busy"},
	{.number = EEXIST, .text = "File exists"},
	{.number = ENODEV, .text = "No such device"},
	{.number = ENOTDIR, .text = "Not a directory"},
	{.number = EISDIR, .text = "Is a directory"},
	{.number = EINVAL, .text = "Invalid argument"},
	{.number = ENOSPC, .text = "No space left on device"},
	{.number = ESPIPE, .text = "Illegal seek"},
	{.number = EROFS, .text = "Read-only file system"},
	{.number = ERANGE, .text = "Numerical result out of range"},
	{.number = ENAMETOOLONG, .text = "File name too long"},
	{.number = ENOSYS, .text = "Function not implemented"},
	{.number = ENOTEMPTY, .text = "Directory not empty"},
	{.number = ENETDOWN, .text = "Network is down"},
	{.number = ENETUNREACH, .text = "Network is unreachable"},
	{.number = ETIMEDOUT, .text = "Connection timed out"},
	{.number = EHOSTUNREACH, .text = "No route to host"},
};

// Holds "error " and any int, "error -2147483648" being the longest.
constinit char errno_string[sizeof("error -2147483648")];

} // namespace

// Expects the positive number: a caller holding a result such as -ENOMEM negates it first, or no
// entry matches and the text is just "error" and the negative number.
const char *strerror(int errnum)
{
	for (const error_text &e : error_texts)
		if (e.number == errnum)
			return e.text;

	// The next unlisted number overwrites this text, so a caller that keeps it must copy it.
	snprintf(errno_string, sizeof(errno_string), "error %d", errnum);
	return errno_string;
}

const char *errno_str()
{
	return strerror(errno);
}

void perror(const char *s)
{
	// errno is read before printf starts, so printing cannot change which error is reported.
	printf("%s: %s\n", s, errno_str());
}

} // namespace vexmoor
