// Device parameters and global variables: plain and integer parameters,
// the setter's checks, and the global device's prefix operations.
#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "driver.h"
#include "environment.h"
#include "errno.h"
#include "globalvar.h"
#include "malloc.h"
#include "param.h"

namespace {

using namespace vexmoor;

// The device is never unregistered here, so it stays known to the program after its test; each
// test therefore picks its own name. The checks are EXPECT, not ASSERT, because gtest's ASSERT
// macros return without a value and cannot be used in a function that returns one.
device_d &new_device(const char *name)
{
	device_d *dev = new device_d{};
	EXPECT_EQ(dev_set_name(dev, name), 0);
	dev->id = DEVICE_ID_SOLE;
	EXPECT_EQ(register_device(dev), 0);
	return *dev;
}

// A failed read becomes "(null)", since building a std::string from a null pointer is undefined.
// It also keeps a failure apart from a parameter that is merely empty, which gives "".
std::string value(device_d &dev, const char *name)
{
	const char *v = dev_get_param(&dev, name);
	return v ? v : "(null)";
}

TEST(Param, PlainParameterReadsEmptyUntilSet)
{
	device_d &dev = new_device("pplain");
	ASSERT_EQ(dev_add_param(&dev, "p", nullptr, nullptr, 0), 0);
	EXPECT_EQ(value(dev, "p"), "");
	EXPECT_EQ(dev_set_param(&dev, "p", "abc"), 0);
	EXPECT_EQ(value(dev, "p"), "abc");
	// For a plain parameter null clears the value and succeeds; the integer parameter further down
	// refuses null with -EINVAL.
	EXPECT_EQ(dev_set_param(&dev, "p", nullptr), 0);
	EXPECT_EQ(value(dev, "p"), "");
	EXPECT_EQ(dev_add_param(&dev, "p", nullptr, nullptr, 0), -EEXIST);
}

TEST(Param, SetterChecksInOrder)
{
	device_d &dev = new_device("pchecks");
	ASSERT_EQ(dev_add_param(&dev, "ro", nullptr, nullptr, PARAM_FLAG_RO), 0);
	// The device is checked first, then the name, then the read-only flag. The call returns the
	// negative code while errno_value holds the same code as a positive number.
	EXPECT_EQ(dev_set_param(nullptr, "ro", "x"), -ENODEV);
	EXPECT_EQ(errno_value, ENODEV);
	EXPECT_EQ(dev_set_param(&dev, "missing", "x"), -EINVAL);
	EXPECT_EQ(errno_value, EINVAL);
	EXPECT_EQ(dev_set_param(&dev, "ro", "x"), -EACCES);
	EXPECT_EQ(errno_value, EACCES);
	EXPECT_EQ(value(dev, "ro"), "");
	EXPECT_EQ(dev_get_param(&dev, "missing"), nullptr);
}

TEST(Param, NameLongerThanTheLimitIsRefused)
{
	device_d &dev = new_device("plong");
	std::string name(100, 'n');
	EXPECT_EQ(dev_add_param(&dev, name.c_str(), nullptr, nullptr, 0), -EINVAL);
	// The refused add must leave nothing behind, so the lookup finds no parameter under the long
	// name.
	EXPECT_EQ(get_param_by_name(&dev, name.c_str()), nullptr);
}

TEST(Param, IntegerParsingTable)
{
	device_d &dev = new_device("pint");
	int var = 0;
	// An integer parameter comes back as a pointer that may encode an error, hence IS_ERR. The
	// setter writes the parsed number to var, and reading formats it with the given "%d".
	ASSERT_FALSE(IS_ERR(dev_add_param_int(&dev, "n", nullptr, nullptr, &var, "%d", nullptr)));

	// The prefix picks the base: "0x10" is hexadecimal 16 and "010" octal 8. Parsing stops at the
	// first character that does not fit, so "12abc" gives 12 and "abc" gives 0 without an error.
	// The lowest int is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
	struct {
		const char *text;
		int number;
	} cases[] = {
		{"0x10", 16}, {"010", 8}, {"12abc", 12}, {"abc", 0}, {"-5", -5},
		// The 32-bit range, signed or unsigned.
		{"4294967295", -1}, {"-2147483648", -2147483647 - 1}, {"0x7fffffff", 2147483647},
	};
	for (auto &c : cases) {
		EXPECT_EQ(dev_set_param(&dev, "n", c.text), 0) << c.text;
		EXPECT_EQ(var, c.number) << c.text;
		// Reading gives the stored number formatted again, not the text that was set: "0x10" reads
		// back as "16".
		EXPECT_EQ(value(dev, "n"), std::to_string(c.number)) << c.text;
	}

	// Past 32 bits a number is refused and the parameter keeps its value
	// (4294967297 used to wrap round to 1).
	const char *too_large[] = {"4294967296", "4294967297", "-2147483649", "18446744073709551617"};
	for (const char *text : too_large) {
		// Each round starts from 7, a value none of the refused texts would wrap to, so a partial
		// store shows up. The capture starts after this call and holds only the refusal's message.
		ASSERT_EQ(dev_set_param(&dev, "n", "7"), 0);
		test::capture_start();
		EXPECT_EQ(dev_set_param(&dev, "n", text), -ERANGE) << text;
		EXPECT_EQ(test::captured(), std::string(text) + ": number too large\n");
		EXPECT_EQ(var, 7) << text;
		EXPECT_EQ(value(dev, "n"), "7") << text;
	}
	EXPECT_EQ(dev_set_param(&dev, "n", nullptr), -EINVAL);
	EXPECT_TRUE(IS_ERR(dev_add_param_int(&dev, "n", nullptr, nullptr, &var, "%d", nullptr)));
	EXPECT_EQ(PTR_ERR(dev_add_param_int(&dev, "n", nullptr, nullptr, &var, "%d", nullptr)), -EEXIST);
}

TEST(Param, BooleanStoresZeroOrOne)
{
	device_d &dev = new_device("pbool");
	int var = 0;
	ASSERT_FALSE(IS_ERR(dev_add_param_bool(&dev, "b", nullptr, nullptr, &var, nullptr)));
	EXPECT_EQ(dev_set_param(&dev, "b", "5"), 0);
	EXPECT_EQ(value(dev, "b"), "1");
	EXPECT_EQ(dev_set_param(&dev, "b", "0"), 0);
	EXPECT_EQ(value(dev, "b"), "0");
}

// Set callback of an integer parameter. It reads the number through priv, not from an argument, so
// it works only if the setter stores the new number before calling it; the setter then has to undo
// that store when this returns an error.
int reject_odd(param_d *, void *priv)
{
	int *v = static_cast<int *>(priv);
	return (*v & 1) ? -EINVAL : 0;
}

int failing_get(param_d *, void *)
{
	return -EIO;
}

TEST(Param, OwnerRejectionRestoresTheNumber)
{
	device_d &dev = new_device("preject");
	int var = 4;
	// var is passed twice, as the parameter's storage and as the callback's priv. Setting "7"
	// stores 7, reject_odd sees 7 & 1 and returns -EINVAL, and var goes back to 4. "0x2a" is 42,
	// even, and stays; "%08x" shows it as 0000002a.
	ASSERT_FALSE(IS_ERR(dev_add_param_int(&dev, "even", reject_odd, nullptr, &var, "%08x", &var)));
	EXPECT_EQ(dev_set_param(&dev, "even", "7"), -EINVAL);
	EXPECT_EQ(var, 4);
	EXPECT_EQ(value(dev, "even"), "00000004");
	EXPECT_EQ(dev_set_param(&dev, "even", "0x2a"), 0);
	EXPECT_EQ(value(dev, "even"), "0000002a");

	int other = 1;
	ASSERT_FALSE(IS_ERR(dev_add_param_int(&dev, "broken", nullptr, failing_get, &other, "%d", nullptr)));
	// An error from the get callback reaches the caller as a null pointer; the code -EIO itself is
	// not in the return value.
	EXPECT_EQ(dev_get_param(&dev, "broken"), nullptr);
}

TEST(GlobalVar, JoinAndSetByPrefix)
{
	ASSERT_EQ(globalvar_add_simple("tjoin.base"), 0);
	ASSERT_EQ(globalvar_add_simple("tjoin.dyn.root"), 0);
	// This name shares its first letters with the others but has no dot after "tjoin", so the
	// prefix "tjoin." must leave it out of both the join and the set.
	ASSERT_EQ(globalvar_add_simple("tjoinx"), 0);
	EXPECT_EQ(dev_set_param(&global_device, "tjoin.base", "a"), 0);
	EXPECT_EQ(dev_set_param(&global_device, "tjoin.dyn.root", "b"), 0);

	// The joined string belongs to the caller, who releases it with vexmoor::free. That holds for
	// the empty string of a prefix without matches too.
	char *joined = globalvar_get_match("tjoin.", " ");
	EXPECT_STREQ(joined, "a b");
	vexmoor::free(joined);

	char *none = globalvar_get_match("nothing.matches.", " ");
	EXPECT_STREQ(none, "");
	vexmoor::free(none);

	EXPECT_EQ(dev_set_param(&global_device, "tjoin.base", nullptr), 0);
	joined = globalvar_get_match("tjoin.", "+");
	EXPECT_STREQ(joined, "+b") << "an empty value still contributes its separator";
	vexmoor::free(joined);

	globalvar_set_match("tjoin.", "z");
	EXPECT_STREQ(dev_get_param(&global_device, "tjoin.base"), "z");
	EXPECT_STREQ(dev_get_param(&global_device, "tjoin.dyn.root"), "z");
	EXPECT_STREQ(dev_get_param(&global_device, "tjoinx"), "");
	EXPECT_EQ(globalvar_add_simple("tjoin.base"), -EEXIST);
}

// The name is split at its first dot: "penv" is the device and "x.y" the parameter, whose own name
// contains a dot.
TEST(Env, DottedNamesReachDeviceParameters)
{
	device_d &dev = new_device("penv");
	ASSERT_EQ(dev_add_param(&dev, "x.y", nullptr, nullptr, 0), 0);
	EXPECT_EQ(vexmoor::setenv("penv.x.y", "1"), 0);
	EXPECT_STREQ(vexmoor::getenv("penv.x.y"), "1");
	EXPECT_EQ(vexmoor::setenv("penv.x.y", ""), 0);
	EXPECT_STREQ(vexmoor::getenv("penv.x.y"), "") << "an empty value is stored as none";

	test::capture_start();
	// An unknown device makes setenv print a message and fail, while getenv just returns null.
	EXPECT_EQ(vexmoor::setenv("nosuchdev.p", "1"), -ENODEV);
	EXPECT_EQ(test::captured(), "set parameter: No such device\n");
	EXPECT_EQ(vexmoor::getenv("nosuchdev.p"), nullptr);
}

TEST(Env, ContextsHideLocalsAndKeepExports)
{
	EXPECT_EQ(vexmoor::setenv("tctx_local", "l"), 0);
	EXPECT_EQ(vexmoor::setenv("tctx_exported", "e"), 0);
	EXPECT_EQ(export_var("tctx_exported"), 0);
	EXPECT_EQ(env_push_context(), 0);
	EXPECT_EQ(vexmoor::getenv("tctx_local"), nullptr);
	EXPECT_STREQ(vexmoor::getenv("tctx_exported"), "e");
	// Setting an exported variable inside the pushed context changes only that context's view; the
	// pop below brings back "e".
	EXPECT_EQ(vexmoor::setenv("tctx_exported", "inner"), 0);
	EXPECT_STREQ(vexmoor::getenv("tctx_exported"), "inner");
	EXPECT_EQ(env_pop_context(), 0);
	EXPECT_STREQ(vexmoor::getenv("tctx_exported"), "e") << "the caller's value is unchanged";
	EXPECT_STREQ(vexmoor::getenv("tctx_local"), "l");
	// An empty value removes an ordinary variable, so getenv gives null. A device parameter set to
	// "" in the test above still reads as "".
	EXPECT_EQ(vexmoor::setenv("tctx_local", ""), 0);
	EXPECT_EQ(vexmoor::getenv("tctx_local"), nullptr);
	EXPECT_EQ(env_pop_context(), -EINVAL) << "the root context stays";
}

} // namespace
