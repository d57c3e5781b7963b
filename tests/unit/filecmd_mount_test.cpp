// mount, umount and automount as commands: the mount list with backing
// devices, the two ways of naming the type, refusals of busy mounts, and
// the automount list.
#include "filecmd_fixture.h"

#include <cstring>

#include "driver.h"

// Runs the three commands and checks status and messages, with a bare mount as the view of what is
// mounted. A fresh tree lists two mounts, ramfs on / and devfs on /dev, and mounts made by a test
// follow them. Wrong usage gives status 2, an operation that fails status 1. Automount entries are
// read back with its -l option.
TEST_COMMAND(mount);
TEST_COMMAND(umount);
TEST_COMMAND(automount);

namespace {

using test::cmd_result;
using test::run_captured;

class FilecmdMount : public test::filecmd_test {};

TEST_F(FilecmdMount, ListsAndMounts)
{
	EXPECT_EQ(run_captured(__vexmoor_cmd_mount, {"mount"}),
		  (cmd_result{0, "none on / type ramfs\nnone on /dev type devfs\n"}));

	// A partition's character device belongs to its card's device.
	static vexmoor::device_d card{};
	// card is static and keeps its contents after the test returns, so it is zeroed before it is
	// registered again when the test is repeated in one process.
	std::memset(static_cast<void *>(&card), 0, sizeof(card));
	ASSERT_EQ(vexmoor::dev_set_name(&card, "tcard"), 0);
	card.id = vexmoor::DEVICE_ID_SOLE;
	ASSERT_EQ(vexmoor::register_device(&card), 0);
	test::ram_dev &disk = add_ram_dev("tcard0", 0x4000, &card);
	ASSERT_EQ(vexmoor::devfs_add_partition("tcard0", 0x200, 0x1000, 0, "tcard0.1"), 0);

	ASSERT_EQ(vexmoor::mkdir("/m1", 0), 0);
	ASSERT_EQ(vexmoor::mkdir("/m2", 0), 0);
	// One partition is mounted twice, first with the type between device and directory, then with
	// -t. Both are listed as tcard, the card's name, and not as the path that was given.
	EXPECT_EQ(run_captured(__vexmoor_cmd_mount, {"mount", "/dev/tcard0.1", "ramfs", "/m1"}), (cmd_result{0, ""}));
	EXPECT_EQ(run_captured(__vexmoor_cmd_mount, {"mount", "-t", "ramfs", "/dev/tcard0.1", "/m2"}),
		  (cmd_result{0, ""}));
	EXPECT_EQ(run_captured(__vexmoor_cmd_mount, {"mount"}),
		  (cmd_result{0, "none on / type ramfs\nnone on /dev type devfs\n"
				 "tcard on /m1 type ramfs\ntcard on /m2 type ramfs\n"}));

	EXPECT_EQ(run_captured(__vexmoor_cmd_umount, {"umount", "/m1"}), (cmd_result{0, ""}));
	EXPECT_EQ(run_captured(__vexmoor_cmd_umount, {"umount", "/m2"}), (cmd_result{0, ""}));
	// Taken down from the top: the partition after its mounts, the disk after its partition, and
	// card last, since disk.cdev.dev points to it.
	ASSERT_EQ(vexmoor::devfs_del_partition("tcard0.1"), 0) << "the mounts gave up their opens";
	ASSERT_EQ(vexmoor::devfs_remove(&disk.cdev), 0);
	ASSERT_EQ(vexmoor::unregister_device(&card), 0);
}

TEST_F(FilecmdMount, Refusals)
{
	ASSERT_EQ(vexmoor::mkdir("/m", 0), 0);
	// In the second row -t takes ramfs, so "none" is the sole operand and the directory is
	// lacking: wrong usage, status 2. An unknown type or a missing path is a failure, status 1.
	struct {
		std::vector<std::string> args;
		cmd_result expect;
	} cases[] = {
		{{"mount", "none"}, {2, ""}},
		{{"mount", "-t", "ramfs", "none"}, {2, ""}},
		{{"mount", "none", "nosuchfs", "/m"}, {1, "mount: none: no nosuchfs file system\n"}},
		{{"mount", "none", "ramfs", "/nope"}, {1, "mount: No such file or directory\n"}},
		{{"umount"}, {2, ""}},
		{{"umount", "/a", "/b"}, {2, ""}},
		// A directory where nothing is mounted, and a path that is not there.
		{{"umount", "/m"}, {1, "umount: /m: not a mount point\n"}},
		{{"umount", "/nope"}, {1, "umount: No such file or directory\n"}},
	};
	// The first word of a row picks the command; a row that does not start with mount goes to
	// umount.
	for (auto &c : cases)
		EXPECT_EQ(run_captured(c.args[0] == "mount" ? __vexmoor_cmd_mount : __vexmoor_cmd_umount, c.args),
			  c.expect)
			<< c.args.back();
}

TEST_F(FilecmdMount, UmountRefusesWhileInUse)
{
	ASSERT_EQ(vexmoor::mkdir("/m", 0), 0);
	ASSERT_EQ(run_captured(__vexmoor_cmd_mount, {"mount", "-t", "ramfs", "none", "/m"}).status, 0);
	write_string("/m/f", "x");

	// An open file holds the mount, and so, further down, does an open directory. The file is
	// closed before the directory is opened, so each refusal has a single cause.
	int fd = vexmoor::open("/m/f", O_RDONLY);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(run_captured(__vexmoor_cmd_umount, {"umount", "/m"}),
		  (cmd_result{1, "umount: Device or resource busy\n"}));
	EXPECT_EQ(vexmoor::close(fd), 0);

	vexmoor::DIR *d = vexmoor::opendir("/m");
	ASSERT_NE(d, nullptr);
	EXPECT_EQ(run_captured(__vexmoor_cmd_umount, {"umount", "/m"}),
		  (cmd_result{1, "umount: Device or resource busy\n"}));
	EXPECT_EQ(vexmoor::closedir(d), 0);

	// A file that merely exists does not hold the mount: /m/f is still there when this succeeds.
	EXPECT_EQ(run_captured(__vexmoor_cmd_umount, {"umount", "/m"}), (cmd_result{0, ""}));
	EXPECT_EQ(run_captured(__vexmoor_cmd_mount, {"mount"}),
		  (cmd_result{0, "none on / type ramfs\nnone on /dev type devfs\n"}));
}

TEST_F(FilecmdMount, Automount)
{
	write_string("/f", "");
	// The rows build on each other: the first -l shows the two entries added before it and nothing
	// of the two failed adds, and -r takes /p out before the second -l. Paths are padded so that
	// the commands line up after 21 characters.
	struct {
		std::vector<std::string> args;
		cmd_result expect;
	} cases[] = {
		{{"automount"}, {2, ""}},
		{{"automount", "/mnt/a"}, {2, ""}},
		{{"automount", "/mnt/a", "x", "y"}, {2, ""}},
		{{"automount", "-d", "/mnt/disk0.2", "mount /dev/disk0.2 /mnt/disk0.2"}, {0, ""}},
		{{"automount", "/p", "true"}, {0, ""}},
		{{"automount", "/f", "true"}, {1, "adding automountpoint failed: Not a directory\n"}},
		{{"automount", "-d", "/f/x", "true"}, {1, "could not create /f/x: Not a directory\n"}},
		{{"automount", "-l"}, {0, "/mnt/disk0.2         mount /dev/disk0.2 /mnt/disk0.2\n"
					  "/p                   true\n"}},
		{{"automount", "-r", "/p"}, {0, ""}},
		{{"automount", "-l"}, {0, "/mnt/disk0.2         mount /dev/disk0.2 /mnt/disk0.2\n"}},
	};
	for (auto &c : cases)
		EXPECT_EQ(run_captured(__vexmoor_cmd_automount, c.args), c.expect) << c.args.back();
	// The -d option made this directory when the entry was added.
	EXPECT_TRUE(exists("/mnt/disk0.2"));
}

} // namespace
