// The file command tests' common ground: a fresh file tree (ramfs on "/",
// devfs on "/dev"), commands run with their output captured, a RAM-backed
// device whose reads and writes can be cut short or made to fail, and a
// crafted file system whose directories never end and hold names with "/".
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "cmd_runner.h"
#include "console_capture.h"
#include "fs.h"
#include "fs_fixture.h"

namespace test {

struct cmd_result {
	int status;
	std::string out;
	bool operator==(const cmd_result &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const cmd_result &r)
{
	return os << "status " << r.status << ", output \"" << r.out << "\"";
}

inline cmd_result run_captured(vexmoor::command &cmd, std::vector<std::string> args)
{
	capture_start();
	int status = run_cmd(cmd, std::move(args));
	return {status, captured()};
}

// A device file over a byte vector. Each read or write moves at most
// chunk bytes (0: no limit); fail_read and fail_write make them give
// -EIO; a write past the end moves nothing.
struct ram_dev {
	std::vector<char> bytes;
	size_t chunk = 0;
	bool fail_read = false;
	bool fail_write = false;
	vexmoor::cdev cdev{};
};

vexmoor::file_operations *ram_dev_ops();

// ls -R and rm -r over this file system: every directory holds ".", "..",
// "a/b" and the directory "x", so the tree is endless; stat says a
// directory for every path. Nothing can be removed.
void register_loopfs();

class filecmd_test : public fs_test {
protected:
	// The device lives as long as the test's fixture, which removes it.
	ram_dev &add_ram_dev(const char *name, size_t size, vexmoor::device_d *dev = nullptr)
	{
		ram_dev &d = devs.emplace_back();
		d.bytes.assign(size, 0);
		d.cdev.ops = ram_dev_ops();
		d.cdev.priv = &d;
		d.cdev.name = name;
		d.cdev.size = static_cast<loff_t>(size);
		d.cdev.dev = dev;
		add_cdev(&d.cdev);
		return d;
	}

	static bool exists(const char *path)
	{
		struct vexmoor::stat s;
		return !vexmoor::lstat(path, &s);
	}

	std::list<ram_dev> devs;
};

} // namespace test
