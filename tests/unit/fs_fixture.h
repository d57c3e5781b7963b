// A file tree for unit tests, as the start-up builds it: the "fs" bus, the
// descriptor table, the ramfs and devfs types, ramfs on "/" and devfs on
// "/dev". Each test starts from a new tree and leaves nothing open.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdev.h"
#include "console_capture.h"
#include "driver.h"
#include "fs.h"
#include "fs/fs-private.h"
#include "malloc.h"
#include "string.h"

namespace test {

class fs_test : public ::testing::Test {
protected:
	void SetUp() override
	{
		static bool registered = false;
		if (!registered) {
			ASSERT_EQ(vexmoor::fs_bus_init(), 0);
			ASSERT_EQ(vexmoor::init_fs(), 0);
			ASSERT_EQ(vexmoor::ramfs_init(), 0);
			ASSERT_EQ(vexmoor::devfs_init(), 0);
			registered = true;
		}
		test::clear_keys();
		ASSERT_EQ(vexmoor::mount("none", "ramfs", "/"), 0);
		ASSERT_EQ(vexmoor::mkdir("/dev", 0), 0);
		ASSERT_EQ(vexmoor::mount("none", "devfs", "/dev"), 0);
		ASSERT_EQ(vexmoor::chdir("/"), 0);
	}

	void TearDown() override
	{
		for (int fd = 3; fd < vexmoor::MAX_FILES; fd++)
			if (vexmoor::fd_to_file(fd))
				(void)vexmoor::close(fd); // left open by the test, which checks what it needs
		for (vexmoor::automount &am : vexmoor::fs_automounts())
			vexmoor::automount_remove(am.path);
		// Newest mount first; the root goes last.
		while (!vexmoor::fs_mounts().empty()) {
			auto *last = vexmoor::fs_mounts().last();
			std::string path = last->path;
			ASSERT_EQ(vexmoor::umount(path.c_str()), 0) << path;
		}
		for (vexmoor::cdev *c : cdevs)
			if (vexmoor::cdev_list.is_linked(*c))
				(void)vexmoor::devfs_remove(c);
		cdevs.clear();
	}

	// Registers a character device that the fixture removes again.
	void add_cdev(vexmoor::cdev *c)
	{
		ASSERT_EQ(vexmoor::devfs_create(c), 0);
		cdevs.push_back(c);
	}

	static void write_string(const char *path, const std::string &s)
	{
		ASSERT_EQ(vexmoor::write_file(path, const_cast<char *>(s.data()), s.size()), 0);
	}

	static std::string read_string(const char *path)
	{
		size_t size = 0;
		char *buf = static_cast<char *>(vexmoor::read_file(path, &size));
		if (!buf)
			return "(null)";
		std::string s(buf, size);
		vexmoor::free(buf);
		return s;
	}

	static std::vector<std::string> list(const char *path)
	{
		std::vector<std::string> names;
		vexmoor::DIR *d = vexmoor::opendir(path);
		if (!d)
			return {"(null)"};
		while (vexmoor::dirent *e = vexmoor::readdir(d))
			names.push_back(e->d_name);
		EXPECT_EQ(vexmoor::closedir(d), 0);
		return names;
	}

	std::vector<vexmoor::cdev *> cdevs;
};

} // namespace test
