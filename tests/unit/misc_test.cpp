// Error texts: the table, and the text of any other number, which must fit
// its buffer for every int.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "errno.h"
#include "string.h"

namespace {

// The numbers come from the program's own errno.h, and the texts are compared word for word.
TEST(strerror, known_numbers)
{
	struct {
		int number;
		const char *text;
	} const cases[] = {
		{0, "No error"},
		{EPERM, "Operation not permitted"},
		{ENOENT, "No such file or directory"},
		{E2BIG, "Arg list too long"},
		{EBADF, "Bad file number"},
		{ENOMEM, "Out of memory"},
		{EINVAL, "Invalid argument"},
		{ENOSYS, "Function not implemented"},
		{ENOTEMPTY, "Directory not empty"},
		{ETIMEDOUT, "Connection timed out"},
		{EHOSTUNREACH, "No route to host"},
	};
	for (const auto &c : cases)
		EXPECT_STREQ(vexmoor::strerror(c.number), c.text) << c.number;
	// Ties the text to the plain number 12 and not just to the name ENOMEM.
	EXPECT_STREQ(vexmoor::strerror(12), "Out of memory");
}

TEST(strerror, other_numbers_of_any_size)
{
	// INT_MIN gives the longest text: 17 characters, or 18 bytes with the closing zero.
	struct {
		int number;
		const char *text;
	} const cases[] = {
		{3, "error 3"},
		{1000, "error 1000"},
		{99999, "error 99999"},
		{-1, "error -1"},
		{-100, "error -100"},
		{INT_MAX, "error 2147483647"},
		{INT_MIN, "error -2147483648"},
	};
	for (const auto &c : cases)
		EXPECT_STREQ(vexmoor::strerror(c.number), c.text) << c.number;
}

// The result for an unknown number holds only until the next such call: first reads "error 1000"
// once second has been fetched. A caller that needs both texts has to copy the first.
TEST(strerror, unknown_texts_share_one_buffer)
{
	const char *first = vexmoor::strerror(3);
	const char *second = vexmoor::strerror(1000);
	EXPECT_EQ(first, second);
	EXPECT_STREQ(first, "error 1000");
}

TEST(errno_str, reads_errno)
{
	// errno_value is shared by the whole process, so it is put back at the end.
	int saved = vexmoor::errno_value;
	vexmoor::errno_value = ENOENT;
	EXPECT_STREQ(vexmoor::errno_str(), "No such file or directory");
	vexmoor::errno_value = 3;
	EXPECT_STREQ(vexmoor::errno_str(), "error 3");
	vexmoor::errno_value = saved;
}

} // namespace
