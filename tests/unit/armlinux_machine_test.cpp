// The ARM Linux machine data: the machine number set by the board is an
// exported shell variable in decimal; the getters read any base and take
// an unset variable as 0.
#include <gtest/gtest.h>

#include <string>

#include "asm/armlinux.h"
#include "environment.h"

namespace {

using namespace vexmoor;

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
	EXPECT_EQ(armlinux_get_architecture(), 4142);
}

TEST(ArmLinuxMachine, NumbersAreReadWithAutomaticBase)
{
	struct {
		const char *text;
		unsigned long long value;
	} cases[] = {{"0x102e", 0x102e}, {"010", 8}, {"77", 77}, {"0x123456789a", 0x123456789aull}};
	for (auto &c : cases) {
		ASSERT_EQ(vexmoor::setenv("armlinux_system_serial", c.text), 0);
		EXPECT_EQ(armlinux_get_serial(), c.value) << c.text;
		ASSERT_EQ(vexmoor::setenv("armlinux_system_rev", c.text), 0);
		EXPECT_EQ(armlinux_get_revision(), static_cast<u32>(c.value)) << c.text;
	}
	EXPECT_EQ(vexmoor::setenv("armlinux_system_rev", nullptr), 0);
	EXPECT_EQ(vexmoor::setenv("armlinux_system_serial", nullptr), 0);
	EXPECT_EQ(armlinux_get_revision(), 0u);
	EXPECT_EQ(armlinux_get_serial(), 0u);
}

TEST(ArmLinuxMachine, BootParameterAddress)
{
	armlinux_set_bootparams(reinterpret_cast<void *>(0x40000100));
	EXPECT_EQ(armlinux_get_bootparams(), reinterpret_cast<void *>(0x40000100));
}

} // namespace
