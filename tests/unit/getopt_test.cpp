// The option parser as a table of argument vectors: return codes, optarg and
// optind after every call, and the final order of argv with the non-options
// moved to the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "getopt.h"

namespace {

using vexmoor::getopt;

// optarg after a call; ANY where the parser leaves it as it was (errors
// and the end).
const char *const NONE = nullptr;
// The test loop recognises this marker by its address and not by its text, so the table must use
// the name and not an equal string.
const char ANY[] = "<any>";

// What one call of getopt must give: the return value, optarg and optind.
struct step {
	int ret;
	const char *arg;
	int ind;
};

struct getopt_case {
	const char *what;
	std::vector<std::string> args;
	const char *optstring;
	std::vector<step> steps; // the last one returns -1
	std::vector<std::string> final_args;
};

// After a plain option optind still names its word, and the next call steps over it: "-ab" "-c"
// gives 1, 1, 2 and 3 at the end. An option that takes an argument moves past the words used at
// once, so "-f" "value" gives 3. Non-options are moved behind the options and no longer count as
// arguments: in "x" "-f" the option finds none and returns ':'.
const getopt_case cases[] = {
	{"non-option before an option",
	 {"cmd", "dir", "-l"}, "l",
	 {{'l', NONE, 1}, {-1, ANY, 2}},
	 {"cmd", "-l", "dir"}},
	{"grouped options",
	 {"cmd", "-ab", "-c"}, "abc",
	 {{'a', NONE, 1}, {'b', NONE, 1}, {'c', NONE, 2}, {-1, ANY, 3}},
	 {"cmd", "-ab", "-c"}},
	{"required argument in the same word",
	 {"cmd", "-fvalue"}, "f:",
	 {{'f', "value", 2}, {-1, ANY, 2}},
	 {"cmd", "-fvalue"}},
	{"required argument in the next word",
	 {"cmd", "-f", "value"}, "f:",
	 {{'f', "value", 3}, {-1, ANY, 3}},
	 {"cmd", "-f", "value"}},
	{"required argument missing at the end",
	 {"cmd", "-f"}, "f:",
	 {{':', ANY, 2}, {-1, ANY, 2}},
	 {"cmd", "-f"}},
	{"required argument missing before an option",
	 {"cmd", "-f", "-x"}, "f:x",
	 {{':', ANY, 2}, {'x', NONE, 2}, {-1, ANY, 3}},
	 {"cmd", "-f", "-x"}},
	{"a moved non-option is no argument",
	 {"cmd", "x", "-f"}, "f:",
	 {{':', ANY, 2}, {-1, ANY, 2}},
	 {"cmd", "-f", "x"}},
	{"grouped option with a required argument",
	 {"cmd", "-vfval", "-vf", "next"}, "vf:",
	 {{'v', NONE, 1}, {'f', "val", 2}, {'v', NONE, 2}, {'f', "next", 4}, {-1, ANY, 4}},
	 {"cmd", "-vfval", "-vf", "next"}},
	{"required argument, then a non-option",
	 {"cmd", "-f", "a", "b"}, "f:",
	 {{'f', "a", 3}, {-1, ANY, 3}},
	 {"cmd", "-f", "a", "b"}},
	{"optional argument before an option",
	 {"cmd", "-o", "-x"}, "o::x",
	 {{'o', NONE, 2}, {'x', NONE, 2}, {-1, ANY, 3}},
	 {"cmd", "-o", "-x"}},
	{"optional argument in the same word",
	 {"cmd", "-oval"}, "o::",
	 {{'o', "val", 2}, {-1, ANY, 2}},
	 {"cmd", "-oval"}},
	{"optional argument in the next word",
	 {"cmd", "-o", "val"}, "o::",
	 {{'o', "val", 3}, {-1, ANY, 3}},
	 {"cmd", "-o", "val"}},
	{"optional argument absent at the end",
	 {"cmd", "-o"}, "o::",
	 {{'o', NONE, 2}, {-1, ANY, 2}},
	 {"cmd", "-o"}},
	{"optional argument absent: only moved non-options follow",
	 {"cmd", "x", "-o"}, "o::",
	 {{'o', NONE, 2}, {-1, ANY, 2}},
	 {"cmd", "-o", "x"}},
	{"optional argument after a moved non-option",
	 {"cmd", "a", "-o", "b"}, "o::",
	 {{'o', "b", 3}, {-1, ANY, 3}},
	 {"cmd", "-o", "b", "a"}},
	{"non-options keep their order at the end",
	 {"cmd", "x", "-a", "y", "-b", "z"}, "ab",
	 {{'a', NONE, 1}, {'b', NONE, 2}, {-1, ANY, 3}},
	 {"cmd", "-a", "-b", "x", "y", "z"}},
	{"only non-options",
	 {"cmd", "p", "q"}, "a",
	 {{-1, ANY, 1}},
	 {"cmd", "p", "q"}},
	{"no arguments at all",
	 {"cmd"}, "a",
	 {{-1, ANY, 1}},
	 {"cmd"}},
	{"a lone - disappears",
	 {"cmd", "-", "-a", "file"}, "a",
	 {{'a', NONE, 2}, {-1, ANY, 3}},
	 {"cmd", "-", "-a", "file"}},
	{"unknown option",
	 {"cmd", "-z", "-a"}, "a",
	 {{'?', ANY, 1}, {'a', NONE, 2}, {-1, ANY, 3}},
	 {"cmd", "-z", "-a"}},
	{"unknown option inside a group",
	 {"cmd", "-azb"}, "ab",
	 {{'a', NONE, 1}, {'?', NONE, 1}, {'b', NONE, 1}, {-1, ANY, 2}},
	 {"cmd", "-azb"}},
	{"-- is the option character -",
	 {"cmd", "--", "x"}, "a",
	 {{'?', ANY, 1}, {-1, ANY, 2}},
	 {"cmd", "--", "x"}},
	{"-- with - in the option string",
	 {"cmd", "--", "x"}, "-",
	 {{'-', NONE, 1}, {-1, ANY, 2}},
	 {"cmd", "--", "x"}},
};

// storage owns the texts and argv points into them, as in the argv of main. The parser may reorder
// the pointers, but storage must not change after construction, and a copy of the holder would
// still point into the original.
struct argv_holder {
	std::vector<std::string> storage;
	std::vector<char *> argv;

	explicit argv_holder(const std::vector<std::string> &args) : storage(args)
	{
		// The loop needs the reference: pointers into copies of the strings would dangle after
		// each round.
		for (std::string &s : storage)
			argv.push_back(s.data());
		argv.push_back(nullptr);
	}

	// Reads the words through argv, so it shows the order the parser has made and not the original
	// one. The bound i + 1 leaves out the closing null pointer.
	std::vector<std::string> now() const
	{
		std::vector<std::string> v;
		for (size_t i = 0; i + 1 < argv.size(); i++)
			v.push_back(argv[i]);
		return v;
	}
};

// The parser keeps its place in global variables between calls. Without this reset a new argument
// vector would be read from where the last one stopped.
void fresh_state()
{
	vexmoor::optind = 1;
	vexmoor::optindex = 1;
	vexmoor::nonopts = 0;
	vexmoor::optarg = nullptr;
}

TEST(getopt, table)
{
	for (const getopt_case &c : cases) {
		argv_holder a(c.args);
		int argc = static_cast<int>(c.args.size());
		fresh_state();
		// Keeps the parser's error messages out of the test output. It is set back to 1 after the
		// table.
		vexmoor::opterr = 0;
		for (size_t i = 0; i < c.steps.size(); i++) {
			const step &s = c.steps[i];
			int ret = getopt(argc, a.argv.data(), c.optstring);
			// A wrong return value ends the test, because the later steps would no longer match
			// their calls.
			ASSERT_EQ(ret, s.ret) << c.what << ", call " << i;
			EXPECT_EQ(vexmoor::optind, s.ind) << c.what << ", call " << i;
			if (s.arg == ANY)
				continue;
			if (s.arg == NONE) {
				// A null here also proves that an older argument is cleared: in "-vfval" "-vf" the
				// second 'v' must not still show "val".
				EXPECT_EQ(vexmoor::optarg, nullptr) << c.what << ", call " << i;
			} else {
				EXPECT_STREQ(vexmoor::optarg, s.arg) << c.what << ", call " << i;
			}
		}
		// The order is compared after the call that returned -1, when the non-options have reached
		// their final places.
		EXPECT_EQ(a.now(), c.final_args) << c.what;
		EXPECT_EQ(getopt(argc, a.argv.data(), c.optstring), -1) << c.what << ": stays at the end";
	}
	vexmoor::opterr = 1;
}

TEST(getopt, errors_set_optopt)
{
	argv_holder a({"cmd", "-z", "-f"});
	fresh_state();
	vexmoor::opterr = 0;
	EXPECT_EQ(getopt(3, a.argv.data(), "f:"), '?');
	EXPECT_EQ(vexmoor::optopt, 'z');
	// A missing argument gives ':' even though the option string does not begin with a colon, so
	// callers can tell it from the '?' of an unknown option.
	EXPECT_EQ(getopt(3, a.argv.data(), "f:"), ':');
	EXPECT_EQ(vexmoor::optopt, 'f');
	vexmoor::opterr = 1;
}

TEST(getopt, context_store_and_restore)
{
	char text[] = "saved";
	// The four numbers differ from the starting values 1, 1, 0 and 1, so both the reset by store
	// and the return by restore are visible.
	vexmoor::optind = 4;
	vexmoor::optindex = 3;
	vexmoor::nonopts = 2;
	vexmoor::opterr = 0;
	vexmoor::optopt = 'q';
	vexmoor::optarg = text;

	vexmoor::getopt_context gc;
	vexmoor::getopt_context_store(&gc);
	EXPECT_EQ(vexmoor::optind, 1);
	EXPECT_EQ(vexmoor::optindex, 1);
	EXPECT_EQ(vexmoor::nonopts, 0);
	EXPECT_EQ(vexmoor::opterr, 1);
	EXPECT_EQ(vexmoor::optopt, 'q') << "optopt keeps its value";
	EXPECT_EQ(vexmoor::optarg, text) << "optarg keeps its value";

	// A nested command parses its own options meanwhile.
	argv_holder a({"inner", "-x", "arg"});
	vexmoor::opterr = 0;
	// This moves the parser's place and points optarg at "arg". The context must therefore save
	// optarg too, although store leaves it unchanged.
	EXPECT_EQ(getopt(3, a.argv.data(), "x:"), 'x');

	vexmoor::getopt_context_restore(&gc);
	EXPECT_EQ(vexmoor::optind, 4);
	EXPECT_EQ(vexmoor::optindex, 3);
	EXPECT_EQ(vexmoor::nonopts, 2);
	EXPECT_EQ(vexmoor::opterr, 0);
	EXPECT_EQ(vexmoor::optopt, 'q');
	EXPECT_EQ(vexmoor::optarg, text);

	// restore has brought back 4, 3 and 2, and optarg points to the local text. Both would
	// otherwise reach later users of the parser, the pointer after its array is gone.
	fresh_state();
	vexmoor::opterr = 1;
}

} // namespace
