// Executable files on a file tree: a file given as a command word runs the
// hook of its detected type, an exec hook runs its command with the words
// after the file and the file last, a declining hook lets the next one of
// the type try, a file found in PATH runs the same way, and a script runs
// in a variable context of its own.
#include <gtest/gtest.h>

#include <string>

#include "binfmt.h"
#include "environment.h"
#include "filecmd_fixture.h"
#include "init.h"
#include "libfile.h"
#include "shell_support.h"

// The script hook, which start-up registers at level 9.
extern "C" const vexmoor::initcall_t __initcall_binfmt_sh_init9;

namespace {

using namespace vexmoor;

// A gzip stream's first bytes: enough for the detection by name.
const std::string gzip_head = std::string("\x1f\x8b\x08\x00", 4) + std::string(60, '\0');

int declined_calls;

int declining_hook(binfmt_hook *, char *, int, char **)
{
	declined_calls++;
	return BINFMT_DECLINED;
}

class BinfmtExec : public test::filecmd_test {
protected:
	void SetUp() override
	{
		test::filecmd_test::SetUp();
		shelltest::setup();
	}
};

TEST_F(BinfmtExec, ExecHookRunsItsCommandWithTheFileLast)
{
	ASSERT_EQ(make_directory("/bin"), 0);
	write_string("/img", gzip_head);
	write_string("/bin/tool", gzip_head);

	binfmt_hook decline = {.type = filetype_gzip, .hook = declining_hook, .exec = nullptr, .list = {}};
	binfmt_hook exec = {.type = filetype_gzip, .hook = nullptr, .exec = "args", .list = {}};
	ASSERT_EQ(binfmt_register(&decline), 0);
	ASSERT_EQ(binfmt_register(&exec), 0);
	declined_calls = 0;

	struct {
		const char *line;
		const char *out;
		int status;
	} const cases[] = {
		// "./image a" runs "args a ./image": words in order, the file last.
		{"/img", "[/img]\n", 0},
		{"/img one 'two three' \"\"", "[one][two three][][/img]\n", 0},
		{"PATH=/bin; tool x", "[x][/bin/tool]\n", 0},
		// A directory as a command word: no hook runs.
		{"/bin", "/bin: Is a directory\n", 1},
	};
	for (const auto &c : cases) {
		shelltest::result r = shelltest::run(c.line);
		EXPECT_EQ(r.out, c.out) << c.line;
		EXPECT_EQ(r.status, c.status) << c.line;
	}
	EXPECT_EQ(declined_calls, 3) << "the first hook of the type is asked each time";
	binfmt_hooks.remove(exec);
	binfmt_hooks.remove(decline);
	EXPECT_EQ(setenv("PATH", nullptr), 0);
}

TEST_F(BinfmtExec, ScriptRunsInAContextOfItsOwn)
{
	static bool registered = false;
	if (!registered) {
		ASSERT_EQ(__initcall_binfmt_sh_init9(), 0);
		registered = true;
	}
	write_string("/s", "#!/bin/sh\nv=inner\nsay $1 $v\n");
	shelltest::result r = shelltest::run("v=outer; /s arg; say $v");
	EXPECT_EQ(r.out, "arg inner\nouter\n");
	EXPECT_EQ(r.status, 0);
}

} // namespace
