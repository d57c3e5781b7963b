// The simulated board's command line: options and their values, the help
// text, and what a bad command line gets.
#include <gtest/gtest.h>
#include <vector>

#include "sim/options.h"
#include "sim/supervisor.h"

namespace {

int parse(std::vector<const char *> args, sim::options &opts, std::string &message)
{
	// The parser gets a whole argv, so the program's name goes in first. The vector is the
	// function's own copy, and a table's entry stays unchanged.
	args.insert(args.begin(), "vexmoor");
	return sim::parse_options(static_cast<int>(args.size()), args.data(), opts, message);
}

TEST(SimOptions, ValuesAreTaken)
{
	// The first case gives the defaults that the others keep for options they do not name. Numbers
	// follow C's prefixes, so 010 is octal and gives 8; 4294967295 is the largest 32-bit value,
	// 0xffffffff. An option given twice keeps its last value.
	struct {
		std::vector<const char *> args;
		unsigned ram_mib;
		uint32_t chip_id;
		uint32_t boot_mode;
	} const cases[] = {
		{{}, 128, 0x28000001, 9},
		{{"--ram", "256"}, 256, 0x28000001, 9},
		{{"--ram=128", "--chip-id=0x28000000"}, 128, 0x28000000, 9},
		{{"--boot-mode", "010", "--chip-id", "4294967295"}, 128, 0xffffffff, 8},
		{{"--boot-mode", "1", "--boot-mode", "2"}, 128, 0x28000001, 2},
	};
	for (const auto &c : cases) {
		// New options for each case, so that no value is left over from the case before.
		sim::options opts;
		std::string message;
		ASSERT_EQ(parse(c.args, opts, message), 0) << message;
		EXPECT_EQ(opts.ram_mib, c.ram_mib);
		EXPECT_EQ(opts.chip_id, c.chip_id);
		EXPECT_EQ(opts.boot_mode, c.boot_mode);
	}
}

TEST(SimOptions, BadCommandLinesAreRefusedWithAReason)
{
	// Names must match whole, so --sdcard is not taken as --sd. 0x100000000 is one more than 32
	// bits hold, and 9x fails for what follows its digit. "--boot-mode=" has a value, an empty
	// one, and is refused as invalid, where a bare --ram lacks one.
	struct {
		std::vector<const char *> args;
		const char *reason;
	} const cases[] = {
		{{"--sdcard", "card.img"}, "unknown option '--sdcard'"},
		{{"--sd-kind", "floppy"}, "invalid value 'floppy' for --sd-kind: sdhc, sdsc, sd1, mmc, wp or stuck expected"},
		{{"--sd"}, "option '--sd' needs a value"},
		{{"--sd-stats=yes"}, "option '--sd-stats' takes no value"},
		{{"-h"}, "unexpected argument '-h'"},
		{{"--ram", "512"}, "invalid value '512' for --ram: 128 or 256 expected"},
		{{"--ram"}, "option '--ram' needs a value"},
		{{"--chip-id", "0x100000000"}, "invalid value '0x100000000' for --chip-id: a 32-bit number expected"},
		{{"--boot-mode", "-1"}, "invalid value '-1'"},
		{{"--boot-mode", "9x"}, "invalid value '9x'"},
		{{"--boot-mode="}, "invalid value ''"},
		{{"--help=yes"}, "option '--help' takes no value"},
	};
	for (const auto &c : cases) {
		sim::options opts;
		std::string message;
		EXPECT_EQ(parse(c.args, opts, message), 2) << c.reason;
		EXPECT_NE(message.find(c.reason), std::string::npos) << message;
		// Whatever the reason, the message also points to the help.
		EXPECT_NE(message.find("Try 'vexmoor --help'"), std::string::npos) << message;
	}
}

TEST(SimOptions, CardOptionsAreTaken)
{
	sim::options opts;
	std::string message;
	ASSERT_EQ(parse({"--sd", "card.img", "--sd-kind=mmc", "--sd-stats"}, opts, message), 0) << message;
	EXPECT_STREQ(opts.sd_image, "card.img");
	EXPECT_STREQ(opts.sd_kind, "mmc");
	EXPECT_TRUE(opts.sd_stats);
	sim::options plain;
	ASSERT_EQ(parse({}, plain, message), 0);
	EXPECT_EQ(plain.sd_image, nullptr) << "no card without --sd";
	EXPECT_FALSE(plain.sd_stats);
}

TEST(SimOptions, HelpNamesEveryOptionAndTheWayOut)
{
	sim::options opts;
	std::string help;
	// Help wins over the valid option before it: the result is 1, neither success (0) nor error
	// (2), and the text comes back in the message.
	ASSERT_EQ(parse({"--ram", "256", "--help"}, opts, help), 1);
	for (const char *text : {"--ram 128|256", "--chip-id N", "--boot-mode N", "--sd FILE", "--sd-kind KIND",
				 "--sd-stats", "--help", "Ctrl-A x"})
		EXPECT_NE(help.find(text), std::string::npos) << text;
}

TEST(SimOptions, MainPrintsHelpOrTheError)
{
	// Stands in for running a board; both command lines here are to end with a text and a status.
	auto no_board = [] {};
	// Arrays, since main's argv takes pointers to writable characters; each list ends in a null
	// pointer as argv does.
	char prog[] = "vexmoor", help[] = "--help", bogus[] = "--bogus";

	char *help_args[] = {prog, help, nullptr};
	::testing::internal::CaptureStdout();
	// The parser's 1 for help becomes exit status 0, with the text on standard output. An error
	// keeps its 2 and goes to standard error.
	EXPECT_EQ(sim::supervisor_main(2, help_args, no_board), 0);
	EXPECT_NE(::testing::internal::GetCapturedStdout().find("Usage: vexmoor"), std::string::npos);

	char *bogus_args[] = {prog, bogus, nullptr};
	::testing::internal::CaptureStderr();
	EXPECT_EQ(sim::supervisor_main(2, bogus_args, no_board), 2);
	EXPECT_NE(::testing::internal::GetCapturedStderr().find("unknown option '--bogus'"),
		  std::string::npos);
}

} // namespace
