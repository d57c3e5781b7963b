// export and printenv: exporting into the current context, setting while
// exporting, the failures export reports, and what printenv lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd_runner.h"
#include "console_capture.h"
#include "driver.h"
#include "environment.h"
#include "errno.h"
#include "param.h"

// Runs the export and printenv commands through their command entries and checks return code,
// console text and the resulting variables. Scripts are imitated by pushing an environment
// context: what is visible after the push is what a script would see, and each push is paired with
// a pop. Variables and the test device outlive a single test, so tests remove the variables they
// set outside a pushed context.
TEST_COMMAND(export);
TEST_COMMAND(printenv);

namespace {

using namespace vexmoor;

// Turns a null result into text, since a std::string must not be built from a null pointer and a
// failed comparison then prints something readable.
std::string var(const char *name)
{
	const char *v = vexmoor::getenv(name);
	return v ? v : "(unset)";
}

// A device whose parameter "n" takes only digits.
int digits_only(device_d *dev, param_d *p, const char *val)
{
	// A null value skips the check and an empty one passes it. "12" is stored, while "x1" returns
	// at the 'x', before the generic setter can touch the old value.
	if (val)
		for (const char *c = val; *c; c++)
			if (*c < '0' || *c > '9')
				return -EINVAL;
	return dev_param_set_generic(dev, p, val);
}

device_d &picky_device()
{
	// Made on first use and kept, so the name is registered once however many tests ask for it.
	// The value of "n" therefore carries over from one test to the next.
	static device_d *dev;
	if (!dev) {
		dev = new device_d{};
		EXPECT_EQ(dev_set_name(dev, "envpicky"), 0);
		dev->id = DEVICE_ID_SOLE;
		EXPECT_EQ(register_device(dev), 0);
		EXPECT_EQ(dev_add_param(dev, "n", digits_only, nullptr, 0), 0);
	}
	return *dev;
}

TEST(EditorEnv, ExportMakesLocalsVisibleToScripts)
{
	EXPECT_EQ(vexmoor::setenv("ex_a", "1"), 0);
	EXPECT_EQ(env_push_context(), 0);
	EXPECT_EQ(var("ex_a"), "(unset)") << "a local is not seen by a script";
	EXPECT_EQ(env_pop_context(), 0);

	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_export, {"export", "ex_a", "ex_b=two"}), 0);
	EXPECT_EQ(env_push_context(), 0);
	EXPECT_EQ(var("ex_a"), "1");
	EXPECT_EQ(var("ex_b"), "two") << "name=value sets and exports in one step";
	EXPECT_EQ(env_pop_context(), 0);

	// Two levels are needed here: ex_c is exported in the middle context, seen from the inner one,
	// and gone once both are popped.
	EXPECT_EQ(env_push_context(), 0);
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_export, {"export", "ex_c=3"}), 0);
	EXPECT_EQ(env_push_context(), 0);
	EXPECT_EQ(var("ex_c"), "3");
	EXPECT_EQ(env_pop_context(), 0);
	EXPECT_EQ(env_pop_context(), 0);
	EXPECT_EQ(var("ex_c"), "(unset)") << "an export belongs to the context it was made in";

	// Without arguments the result is 2, distinct from the 1 of a failed export.
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_export, {"export"}), 2);
	EXPECT_EQ(vexmoor::setenv("ex_a", nullptr), 0);
	EXPECT_EQ(vexmoor::setenv("ex_b", nullptr), 0);
}

TEST(EditorEnv, ExportReportsFailures)
{
	device_d &dev = picky_device();

	test::capture_start();
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_export, {"export", "envpicky.n=12"}), 0);
	EXPECT_STREQ(dev_get_param(&dev, "n"), "12");

	test::capture_start();
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_export, {"export", "envpicky.n=x1"}), 1)
		<< "a refused parameter value is a failure";
	EXPECT_EQ(test::captured(), "set parameter: Invalid argument\n");
	// Still the value from the accepted export above.
	EXPECT_STREQ(dev_get_param(&dev, "n"), "12");

	test::capture_start();
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_export, {"export", "nosuchdev.x=1"}), 1);
	EXPECT_EQ(test::captured(), "set parameter: No such device\n");

	test::capture_start();
	// The bad argument comes first, so ex_after shows that the loop goes on, while the result
	// stays 1 despite the later success.
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_export, {"export", "=v", "ex_after=1"}), 1)
		<< "an empty name is refused";
	EXPECT_EQ(test::captured(), "export: empty variable name\n");
	EXPECT_EQ(var("ex_after"), "1") << "the other arguments are still exported";
	EXPECT_EQ(var(""), "(unset)") << "no variable without a name was made";

	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_export, {"export", ""}), 1);
	EXPECT_EQ(vexmoor::setenv("ex_after", nullptr), 0);
}

TEST(EditorEnv, PrintenvOne)
{
	EXPECT_EQ(vexmoor::setenv("pe_one", "value 1"), 0);
	test::capture_start();
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_printenv, {"printenv", "pe_one"}), 0);
	EXPECT_EQ(test::captured(), "pe_one=value 1\n");

	device_d &dev = picky_device();
	// Set here rather than relying on what another test left in the shared device.
	EXPECT_EQ(dev_set_param(&dev, "n", "7"), 0);
	test::capture_start();
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_printenv, {"printenv", "envpicky.n"}), 0);
	EXPECT_EQ(test::captured(), "envpicky.n=7\n") << "device parameters are read too";

	test::capture_start();
	EXPECT_EQ(test::run_cmd(__vexmoor_cmd_printenv, {"printenv", "pe_none"}), 1);
	EXPECT_EQ(test::captured(), "## Error: \"pe_none\" not defined\n");
	EXPECT_EQ(vexmoor::setenv("pe_one", nullptr), 0);
}

TEST(EditorEnv, PrintenvAll)
{
	// Start from a script context of our own so that the listing is known.
	EXPECT_EQ(env_push_context(), 0);
	EXPECT_EQ(vexmoor::setenv("pa_g1", "1"), 0);
	EXPECT_EQ(export_var("pa_g1"), 0);
	EXPECT_EQ(env_push_context(), 0);
	EXPECT_EQ(vexmoor::setenv("pa_l1", "a"), 0);
	EXPECT_EQ(vexmoor::setenv("pa_l2", "b"), 0);
	EXPECT_EQ(vexmoor::setenv("pa_g2", "2"), 0);
	// Exporting moves pa_g2 out of the locals, so the expected listing has it under globals only,
	// ahead of pa_g1 from the outer context.
	EXPECT_EQ(export_var("pa_g2"), 0);

	std::string listing;
	// With two names the full listing is expected again, not just those two variables.
	for (std::vector<std::string> args : {std::vector<std::string>{"printenv"},
					       std::vector<std::string>{"printenv", "pa_l1", "pa_l2"}}) {
		test::capture_start();
		EXPECT_EQ(test::run_cmd(__vexmoor_cmd_printenv, args), 0);
		listing = test::captured();
		// Searching backwards from position 0 can match only at the start, so this is a prefix
		// test; globals of contexts further out may follow.
		EXPECT_EQ(listing.rfind("locals:\npa_l1=a\npa_l2=b\nglobals:\npa_g2=2\npa_g1=1\n", 0), 0u)
			<< listing;
	}
	EXPECT_EQ(env_pop_context(), 0);
	EXPECT_EQ(env_pop_context(), 0);
}

} // namespace
