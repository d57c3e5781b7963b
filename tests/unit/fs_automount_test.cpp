// Automount: the command of an entry runs at the first use below its path
// (not when the mount point itself is only examined), once on success, again
// after a failure, and never from inside its own run.
#include <string>
#include <vector>

#include "command.h"
#include "console_capture.h"
#include "environment.h"
#include "fs_fixture.h"

namespace {

using test::fs_test;

std::vector<std::string> runs;
std::string seen_path;
bool fail_next;

// "amtest": records its runs and the automount_path it sees, creates its
// mount point when it is missing and looks below it (lookups that must not
// start it again), then mounts a RAM file system there unless told to fail.
int do_amtest(int argc, char *argv[])
{
	runs.push_back(argv[1]);
	const char *p = vexmoor::getenv("automount_path");
	seen_path = p ? p : "(unset)";
	if (fail_next) {
		fail_next = false;
		return 1;
	}
	struct vexmoor::stat s;
	if (vexmoor::lstat(argv[1], &s) && vexmoor::mkdir(argv[1], 0))
		return 1;
	std::string below = std::string(argv[1]) + "/probe";
	(void)vexmoor::stat(below.c_str(), &s);
	if (vexmoor::mount("none", "ramfs", argv[1]))
		return 1;
	return 0;
}

vexmoor::command amtest_cmd = {
	.name = "amtest",
	.cmd = do_amtest,
	.usage = "automount test",
};

class automount_test : public fs_test {
protected:
	void SetUp() override
	{
		fs_test::SetUp();
		static bool registered = false;
		if (!registered) {
			EXPECT_EQ(vexmoor::register_command(&amtest_cmd), 0);
			registered = true;
		}
		runs.clear();
		seen_path.clear();
		fail_next = false;
		ASSERT_EQ(vexmoor::mkdir("/mnt", 0), 0);
	}
};

TEST_F(automount_test, StatOfTheMountPointDoesNotMountListingDoes)
{
	ASSERT_EQ(vexmoor::mkdir("/mnt/disk0.2", 0), 0);
	ASSERT_EQ(vexmoor::automount_add("/mnt/disk0.2", "amtest /mnt/disk0.2"), 0);

	struct vexmoor::stat s;
	EXPECT_EQ(vexmoor::stat("/mnt/disk0.2", &s), 0);
	EXPECT_EQ(vexmoor::lstat("/mnt/disk0.2", &s), 0);
	EXPECT_TRUE(runs.empty());

	EXPECT_EQ(list("/mnt/disk0.2"), (std::vector<std::string>{".", ".."}));
	ASSERT_EQ(runs, std::vector<std::string>{"/mnt/disk0.2"});
	EXPECT_EQ(seen_path, "/mnt/disk0.2");
	EXPECT_EQ(vexmoor::getenv("automount_path"), nullptr);
	EXPECT_STREQ(vexmoor::get_mounted_path("/mnt/disk0.2/x"), "/mnt/disk0.2");
	// Each entry runs successfully at most once.
	EXPECT_TRUE(vexmoor::fs_automounts().empty());
	EXPECT_EQ(vexmoor::open("/mnt/disk0.2/new", O_WRONLY | O_CREAT) >= 3, true);
	EXPECT_EQ(runs.size(), 1u);
}

TEST_F(automount_test, OpeningAFileBelowMountsFirst)
{
	ASSERT_EQ(vexmoor::mkdir("/mnt/d", 0), 0);
	ASSERT_EQ(vexmoor::automount_add("/mnt/d/", "amtest /mnt/d"), 0);
	int fd = vexmoor::open("/mnt/d/file", O_RDWR | O_CREAT);
	ASSERT_GE(fd, 3);
	EXPECT_EQ(runs.size(), 1u);
	// The file was created in the new mount, not in the root's directory.
	EXPECT_EQ(vexmoor::fd_to_file(fd)->dev, &vexmoor::fs_mounts().last()->dev);
	EXPECT_EQ(vexmoor::close(fd), 0);
}

TEST_F(automount_test, AFailedRunIsReportedAndTriedAgain)
{
	ASSERT_EQ(vexmoor::mkdir("/mnt/d", 0), 0);
	ASSERT_EQ(vexmoor::automount_add("/mnt/d", "amtest /mnt/d"), 0);
	fail_next = true;
	test::capture_start();
	struct vexmoor::stat s;
	EXPECT_EQ(vexmoor::stat("/mnt/d/x", &s), -ENOENT);
	EXPECT_EQ(test::captured(), "running automount command 'amtest /mnt/d' failed\n");
	EXPECT_EQ(runs.size(), 1u);
	EXPECT_FALSE(vexmoor::fs_automounts().empty());
	EXPECT_EQ(list("/mnt/d"), (std::vector<std::string>{".", ".."}));
	EXPECT_EQ(runs.size(), 2u);
	EXPECT_TRUE(vexmoor::fs_automounts().empty());
}

// An entry whose path did not exist is not passed over by lstat, so the
// command's own mkdir and mount look up its mount point: those lookups must
// not start the command again (without the guard they recurse for ever).
TEST_F(automount_test, ARunningCommandDoesNotTriggerItself)
{
	ASSERT_EQ(vexmoor::automount_add("/mnt/late", "amtest /mnt/late"), 0);
	ASSERT_FALSE(vexmoor::fs_automounts().empty());
	EXPECT_EQ(vexmoor::fs_automounts().first()->flags &
			  vexmoor::AUTOMOUNT_NO_DIR,
		  vexmoor::AUTOMOUNT_NO_DIR);
	struct vexmoor::stat s;
	EXPECT_EQ(vexmoor::lstat("/mnt/late", &s), 0);
	EXPECT_EQ(runs, std::vector<std::string>{"/mnt/late"});
	EXPECT_STREQ(vexmoor::get_mounted_path("/mnt/late/x"), "/mnt/late");
	EXPECT_TRUE(vexmoor::fs_automounts().empty());
}

TEST_F(automount_test, AddRefusesAFileReplacesAnEntryAndPrints)
{
	write_string("/mnt/file", "x");
	EXPECT_EQ(vexmoor::automount_add("/mnt/file", "amtest /mnt/file"), -ENOTDIR);
	ASSERT_EQ(vexmoor::automount_add("/mnt/a", "first"), 0);
	ASSERT_EQ(vexmoor::automount_add("/mnt/b", "amtest /mnt/b"), 0);
	ASSERT_EQ(vexmoor::automount_add("/mnt/./a", "second"), 0);
	test::capture_start();
	vexmoor::automount_print();
	EXPECT_EQ(test::captured(), "/mnt/b               amtest /mnt/b\n"
				    "/mnt/a               second\n");
	vexmoor::automount_remove("/mnt/b");
	test::capture_start();
	vexmoor::automount_print();
	EXPECT_EQ(test::captured(), "/mnt/a               second\n");
}

} // namespace
