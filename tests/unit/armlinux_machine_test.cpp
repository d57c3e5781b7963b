// The ARM Linux machine data: the machine number set by the board is an
// exported shell variable in decimal; the getters read any base, take an
// unset variable as 0, and refuse a number too large for the kernel's
// words (it used to wrap round: 2^32 + 4142 handed over machine 4142).
#include <gtest/gtest.h>

#include <string>

#include "asm/armlinux.h"
#include "environment.h"
#include "errno.h"
#include "console_capture.h"

namespace {

using namespace vexmoor;

// True only if the name is in the global list of the current context. Names are compared by
// content through std::string, so the caller's pointer need not be the stored one.
bool exported(const char *name)
{
	env_context *ctx = get_current_context();
	for (auto &var : ctx->global)
		if (std::string(var_name(&var)) == name)
			return true;
	return false;
}

TEST(ArmLinuxMachine, ArchitectureIsExportedInDecimal)
{
	armlinux_set_architecture(4142);
	ASSERT_NE(vexmoor::getenv("armlinux_architecture"), nullptr);
	EXPECT_STREQ(vexmoor::getenv("armlinux_architecture"), "4142");
	EXPECT_TRUE(exported("armlinux_architecture"));
	// Starts at 0 so that 4142 can only have come from the getter.
	int nr = 0;
	EXPECT_EQ(armlinux_get_architecture(&nr), 0);
	EXPECT_EQ(nr, 4142);
}

TEST(ArmLinuxMachine, NumbersAreReadWithAutomaticBase)
{
	// The prefix picks the base: "010" is octal and gives 8, "0x102e" is 4142. The last number
	// needs 37 bits, so it fits the 64-bit serial but not the 32-bit revision.
	struct {
		const char *text;
		unsigned long long value;
	} cases[] = {{"0x102e", 0x102e}, {"010", 8}, {"77", 77}, {"0x123456789a", 0x123456789aull}};
	for (auto &c : cases) {
		ASSERT_EQ(vexmoor::setenv("armlinux_system_serial", c.text), 0);
		u64 serial = 0;
		EXPECT_EQ(armlinux_get_serial(&serial), 0) << c.text;
		EXPECT_EQ(serial, c.value) << c.text;
		ASSERT_EQ(vexmoor::setenv("armlinux_system_rev", c.text), 0);
		u32 rev = 0;
		// The revision is one word: 0x123456789a does not fit.
		test::capture_start();
		// The shift leaves 0x12 for 0x123456789a, so -ERANGE is expected there, and 0 for the
		// other three.
		EXPECT_EQ(armlinux_get_revision(&rev), c.value >> 32 ? -ERANGE : 0) << c.text;
		(void)test::captured();
		if (!(c.value >> 32)) {
			EXPECT_EQ(rev, c.value) << c.text;
		}
	}
	// Both start at 1, so the zeros expected below must be written by the getters for the unset
	// variables, not left over.
	u32 rev = 1;
	u64 serial = 1;
	EXPECT_EQ(vexmoor::setenv("armlinux_system_rev", nullptr), 0);
	EXPECT_EQ(vexmoor::setenv("armlinux_system_serial", nullptr), 0);
	EXPECT_EQ(armlinux_get_revision(&rev), 0);
	EXPECT_EQ(rev, 0u);
	EXPECT_EQ(armlinux_get_serial(&serial), 0);
	EXPECT_EQ(serial, 0u);
}

// Each variable with the largest number its word holds, the first one past
// it and 2^64 + 1 (which wrapped round to 1).
TEST(ArmLinuxMachine, NumbersTooLargeForTheirWordAreRefused)
{
	// Indexes names[] below, so the two must keep the same order.
	enum which { ARCH, REV, SERIAL };
	struct {
		which var;
		const char *text;
		int ret;
		// Compared only when ret is 0; the 0 in the refused rows is a filler.
		unsigned long long value;
		// The exact console output, empty for an accepted number, so a stray message fails the
		// test too.
		const char *out;
	} const cases[] = {
		{ARCH, "0xffffffff", 0, 0xffffffff, ""},
		{ARCH, "0x100000000", -ERANGE, 0, "armlinux_architecture: 0x100000000: number too large\n"},
		{ARCH, "4294971438", -ERANGE, 0, "armlinux_architecture: 4294971438: number too large\n"},
		{ARCH, "18446744073709551617", -ERANGE, 0,
		 "armlinux_architecture: 18446744073709551617: number too large\n"},
		{REV, "4294967295", 0, 0xffffffff, ""},
		{REV, "4294967296", -ERANGE, 0, "armlinux_system_rev: 4294967296: number too large\n"},
		{REV, "18446744073709551617", -ERANGE, 0,
		 "armlinux_system_rev: 18446744073709551617: number too large\n"},
		{SERIAL, "18446744073709551615", 0, ~0ull, ""},
		{SERIAL, "18446744073709551616", -ERANGE, 0,
		 "armlinux_system_serial: 18446744073709551616: number too large\n"},
		{SERIAL, "0x10000000000000001", -ERANGE, 0,
		 "armlinux_system_serial: 0x10000000000000001: number too large\n"},
	};
	const char *names[] = {"armlinux_architecture", "armlinux_system_rev", "armlinux_system_serial"};
	for (const auto &c : cases) {
		ASSERT_EQ(vexmoor::setenv(names[c.var], c.text), 0);
		test::capture_start();
		int ret;
		unsigned long long got;
		if (c.var == ARCH) {
			int nr;
			ret = armlinux_get_architecture(&nr);
			// The machine number is a signed int: 0xffffffff arrives as -1. Without the cast to
			// u32 it would widen to 0xffffffffffffffff and miss the expected value.
			got = static_cast<u32>(nr);
		} else if (c.var == REV) {
			u32 rev;
			ret = armlinux_get_revision(&rev);
			got = rev;
		} else {
			u64 serial;
			ret = armlinux_get_serial(&serial);
			got = serial;
		}
		EXPECT_EQ(ret, c.ret) << c.text;
		if (!c.ret) {
			EXPECT_EQ(got, c.value) << c.text;
		}
		EXPECT_EQ(test::captured(), c.out) << c.text;
	}
	// The loop leaves a number that is too large in each variable; later tests in the same process
	// must not find them.
	armlinux_set_architecture(4142);
	EXPECT_EQ(vexmoor::setenv("armlinux_system_rev", nullptr), 0);
	EXPECT_EQ(vexmoor::setenv("armlinux_system_serial", nullptr), 0);
}

TEST(ArmLinuxMachine, BootParameterAddress)
{
	// The address is only stored and compared here, never dereferenced, so no memory has to be
	// mapped at it.
	armlinux_set_bootparams(reinterpret_cast<void *>(0x40000100));
	EXPECT_EQ(armlinux_get_bootparams(), reinterpret_cast<void *>(0x40000100));
}

} // namespace
