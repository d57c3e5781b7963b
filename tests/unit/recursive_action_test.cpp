// The directory walker over a RAM file system: the order of its actions,
// what their results do, and its bounds: a tree one level deeper than the
// bound or with one path one character longer stops the walk with
// ENAMETOOLONG, and nothing runs after that.
#include "filecmd_fixture.h"

#include <string>
#include <vector>

#include "libfile.h"
#include "recursive_action.h"

namespace {

using vexmoor::recursive_action;
using vexmoor::recursive_action_fault;
using vexmoor::ACTION_DEPTHFIRST;
using vexmoor::ACTION_FOLLOWLINKS;
using vexmoor::ACTION_RECURSE;
using vexmoor::ACTION_SKIP;
using vexmoor::RECURSIVE_ACTION_MAX_DEPTH;
using vexmoor::RECURSIVE_ACTION_PATH_MAX;

// What the actions saw: "f:path@depth" and "d:path@depth".
struct log {
	std::vector<std::string> seen;
	std::string dir_result_for;  // the directory whose action returns dir_result
	int dir_result = 1;
	std::string fail_file;       // the file whose action returns 0
};

int file_action(const char *path, struct vexmoor::stat *, void *data, int depth)
{
	log &l = *static_cast<log *>(data);
	l.seen.push_back("f:" + std::string(path) + "@" + std::to_string(depth));
	return l.fail_file == path ? 0 : 1;
}

int dir_action(const char *path, struct vexmoor::stat *, void *data, int depth)
{
	log &l = *static_cast<log *>(data);
	l.seen.push_back("d:" + std::string(path) + "@" + std::to_string(depth));
	return l.dir_result_for == path ? l.dir_result : 1;
}

class RecursiveAction : public test::filecmd_test {
protected:
	void SetUp() override
	{
		test::filecmd_test::SetUp();
		// The link is made before its target: a link to a directory is
		// refused.
		ASSERT_EQ(vexmoor::mkdir("/t", 0), 0);
		ASSERT_EQ(vexmoor::symlink("/t/a", "/t/l"), 0);
		ASSERT_EQ(vexmoor::mkdir("/t/a", 0), 0);
		write_string("/t/a/f", "1");
		write_string("/t/g", "2");
	}

	// A chain of levels directories named "d" below top, the last holding
	// the file "f"; its path.
	static std::string chain(std::string top, unsigned levels)
	{
		EXPECT_EQ(vexmoor::mkdir(top.c_str(), 0), 0);
		for (unsigned i = 0; i < levels; i++) {
			top += "/d";
			EXPECT_EQ(vexmoor::mkdir(top.c_str(), 0), 0) << i;
		}
		write_string((top + "/f").c_str(), "x");
		return top + "/f";
	}
};

TEST_F(RecursiveAction, OrderAndResults)
{
	// ramfs lists the entries in the order they were made.
	struct {
		const char *name;
		unsigned flags;
		log setup;
		int result;
		std::vector<std::string> seen;
		int fault;
	} cases[] = {
		{"directories before their entries", ACTION_RECURSE, {}, 1,
		 {"d:/t@0", "f:/t/l@1", "d:/t/a@1", "f:/t/a/f@2", "f:/t/g@1"}, 0},
		{"depth first: entries before their directory", ACTION_RECURSE | ACTION_DEPTHFIRST, {}, 1,
		 {"f:/t/l@1", "f:/t/a/f@2", "d:/t/a@1", "f:/t/g@1", "d:/t@0"}, 0},
		// The file layer opens no directory through a link: a fault of
		// the walk, which stops it.
		{"links followed", ACTION_RECURSE | ACTION_FOLLOWLINKS, {}, 0, {"d:/t@0", "d:/t/l@1"}, EINVAL},
		{"without recursion only the directory's action", 0, {}, 1, {"d:/t@0"}, 0},
		{"skip leaves the entries out, with success", ACTION_RECURSE,
		 {.dir_result_for = "/t/a", .dir_result = ACTION_SKIP}, 1,
		 {"d:/t@0", "f:/t/l@1", "d:/t/a@1", "f:/t/g@1"}, 0},
		{"a directory's 0 leaves its entries out and fails, the rest goes on", ACTION_RECURSE,
		 {.dir_result_for = "/t/a", .dir_result = 0}, 0,
		 {"d:/t@0", "f:/t/l@1", "d:/t/a@1", "f:/t/g@1"}, 0},
		{"a file's 0 fails, the walk goes on", ACTION_RECURSE | ACTION_DEPTHFIRST, {.fail_file = "/t/a/f"}, 0,
		 {"f:/t/l@1", "f:/t/a/f@2", "d:/t/a@1", "f:/t/g@1", "d:/t@0"}, 0},
	};
	for (auto &c : cases) {
		log l = c.setup;
		recursive_action_fault fault;
		EXPECT_EQ(recursive_action("/t", c.flags, file_action, dir_action, &l, 0, &fault), c.result) << c.name;
		EXPECT_EQ(l.seen, c.seen) << c.name;
		EXPECT_EQ(fault.error, c.fault) << c.name << ": the actions' failures are theirs, not the walk's";
	}

	// Missing actions count as successful ones; a file is walked alone.
	EXPECT_EQ(recursive_action("/t", ACTION_RECURSE, nullptr, nullptr, nullptr, 0), 1);
	log l;
	EXPECT_EQ(recursive_action("/t/g", ACTION_RECURSE, file_action, dir_action, &l, 3), 1);
	EXPECT_EQ(l.seen, std::vector<std::string>{"f:/t/g@3"});
}

TEST_F(RecursiveAction, PathThatCannotBeExaminedIsAFault)
{
	log l;
	recursive_action_fault fault;
	EXPECT_EQ(recursive_action("/nope", ACTION_RECURSE, file_action, dir_action, &l, 0, &fault), 0);
	EXPECT_EQ(fault.error, ENOENT);
	EXPECT_EQ(std::string(fault.path), "/nope");
	EXPECT_TRUE(l.seen.empty());
}

// The depth bound counts from the depth the walk is given for its start:
// a chain that ends exactly at the bound is walked, one level more stops.
TEST_F(RecursiveAction, DepthBound)
{
	const std::string file = chain("/c", 3);  // /c/d/d/d/f: four levels below /c
	struct {
		unsigned start;
		bool whole;
	} cases[] = {
		{0, true},
		{RECURSIVE_ACTION_MAX_DEPTH - 4, true},
		{RECURSIVE_ACTION_MAX_DEPTH - 3, false},
		{RECURSIVE_ACTION_MAX_DEPTH, false},
	};
	for (const auto &c : cases) {
		log l;
		recursive_action_fault fault;
		int ret = recursive_action("/c", ACTION_RECURSE | ACTION_DEPTHFIRST, file_action, dir_action, &l, c.start, &fault);
		if (c.whole) {
			EXPECT_EQ(ret, 1) << c.start;
			EXPECT_EQ(fault.error, 0) << c.start;
			EXPECT_EQ(l.seen.size(), 5u) << c.start;
		} else {
			EXPECT_EQ(ret, 0) << c.start;
			EXPECT_EQ(fault.error, ENAMETOOLONG) << c.start;
			// Depth first: nothing was done before the walk stopped, and
			// no directory's action ran after it.
			EXPECT_TRUE(l.seen.empty()) << c.start << ": " << testing::PrintToString(l.seen);
		}
	}
}

// The deepest tree that the path bound leaves (names of one character
// below "/r": 2047 levels, a path of 4096 characters) is walked whole on the
// heap, and one level more stops the walk.
TEST_F(RecursiveAction, DeepestTreeAndOneDeeper)
{
	const unsigned levels = (RECURSIVE_ACTION_PATH_MAX - 2) / 2 - 1;  // the file is one more
	const std::string file = chain("/r", levels);
	ASSERT_EQ(file.size(), RECURSIVE_ACTION_PATH_MAX);
	log l;
	recursive_action_fault fault;
	EXPECT_EQ(recursive_action("/r", ACTION_RECURSE, file_action, nullptr, &l, 0, &fault), 1);
	EXPECT_EQ(fault.error, 0);
	EXPECT_EQ(l.seen, std::vector<std::string>{"f:" + file + "@" + std::to_string(levels + 1)});

	ASSERT_EQ(vexmoor::mkdir((file.substr(0, file.size() - 2) + "/e").c_str(), 0), 0);
	write_string((file.substr(0, file.size() - 2) + "/e/x").c_str(), "x");
	l = {};
	EXPECT_EQ(recursive_action("/r", ACTION_RECURSE | ACTION_DEPTHFIRST, file_action, dir_action, &l, 0, &fault), 0);
	EXPECT_EQ(fault.error, ENAMETOOLONG);
	EXPECT_EQ(std::string(fault.path), (file.substr(0, file.size() - 2) + "/e/x").substr(0, sizeof(fault.path) - 1));
	for (const auto &s : l.seen)
		EXPECT_EQ(s.rfind("d:", 0), std::string::npos) << "no directory's action after the fault: " << s;

	// rm -r stops at the path past the bound, which stays, and takes the
	// deepest tree the bound allows away whole.
	EXPECT_EQ(vexmoor::unlink_recursive("/r", nullptr), ENAMETOOLONG);
	EXPECT_TRUE(exists((file.substr(0, file.size() - 2) + "/e/x").c_str()));
	ASSERT_EQ(vexmoor::unlink((file.substr(0, file.size() - 2) + "/e/x").c_str()), 0);
	EXPECT_EQ(vexmoor::unlink_recursive("/r", nullptr), 0);
	EXPECT_FALSE(exists("/r"));
}

// A crafted file system whose directories never end: the walk stops at the
// bound, closing every directory it opened.
TEST_F(RecursiveAction, EndlessTreeEnds)
{
	test::register_loopfs();
	ASSERT_EQ(vexmoor::mkdir("/loop", 0), 0);
	ASSERT_EQ(vexmoor::mount("none", "loopfs", "/loop"), 0);
	log l;
	recursive_action_fault fault;
	EXPECT_EQ(recursive_action("/loop", ACTION_RECURSE | ACTION_DEPTHFIRST, file_action, dir_action, &l, 0, &fault), 0);
	EXPECT_EQ(fault.error, ENAMETOOLONG);
	EXPECT_EQ(std::string(fault.path).rfind("/loop/x/x/x/", 0), 0u) << fault.path;
	EXPECT_TRUE(l.seen.empty()) << "the names with \"/\" were passed over, no action ran";
	EXPECT_EQ(vexmoor::umount("/loop"), 0) << "no directory left open";
}

} // namespace
