// Sizes that come from outside (a wildcard word, a parameter value, a path
// name, a file's length) on a full heap: each call fails with its error
// instead of ending the loader, gives back everything it took (the heap's
// bytes in use are as before) and keeps what was there before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot.h"
#include "environment.h"
#include "errno.h"
#include "fs_fixture.h"
#include "glob.h"
#include "globalvar.h"
#include "heap_squeeze.h"
#include "libfile.h"
#include "param.h"
#include "stringlist.h"

namespace {

using namespace vexmoor;
using test::heap_in_use;
using test::heap_squeeze;

// Room enough for the small records of a call (a directory handle, a
// parameter record), far less than the long texts below.
constexpr size_t ROOM = 16u << 10;
const std::string huge(256u << 10, 'x');

class OutOfMemory : public test::fs_test {
protected:
	static void touch(const char *path) { write_string(path, ""); }

	// /d holds a and b; /many holds 64 names of 200 characters.
	void make_tree()
	{
		ASSERT_EQ(vexmoor::mkdir("/d", 0), 0);
		touch("/d/a");
		touch("/d/b");
		ASSERT_EQ(vexmoor::mkdir("/many", 0), 0);
		for (int i = 0; i < 64; i++) {
			std::string name = "/many/" + std::to_string(100 + i) + std::string(197, 'n');
			touch(name.c_str());
		}
	}

	static std::vector<std::string> names_of(const glob_t &g)
	{
		std::vector<std::string> v;
		for (size_t i = 0; i < g.gl_pathc; i++)
			v.push_back(g.gl_pathv[i]);
		return v;
	}
};

// Every wildcard word the heap cannot expand ends with GLOB_NOSPACE, not a
// panic; a result the call was to append to is as it was, and the names
// the failed call had found are freed.
TEST_F(OutOfMemory, GlobFailsWithNoSpaceAndKeepsTheEarlierResult)
{
	make_tree();
	const std::string no_match = huge + "*";
	const std::string wild_dir = "/" + huge + "*/*";
	const std::string plain = huge;
	const std::string plain_in_dir = "/d/" + huge;
	const struct {
		const char *what;
		const char *pattern;
		int flags;
		size_t room;
	} cases[] = {
		{"a pattern that matches nothing gives itself", no_match.c_str(), GLOB_NOCHECK, ROOM},
		{"a directory part with wildcards is copied", wild_dir.c_str(), GLOB_NOCHECK, ROOM},
		{"a word without wildcards gives itself", plain.c_str(), GLOB_NOCHECK, ROOM},
		{"a word without wildcards in a directory", plain_in_dir.c_str(), GLOB_NOCHECK, ROOM},
		{"the names of a directory do not fit", "/many/*", 0, 8u << 10},
		{"the names of a directory with marks", "/many/*", GLOB_MARK, 8u << 10},
		{"the names below wildcard directories", "/m*/*", 0, 8u << 10},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const size_t before = heap_in_use();
		glob_t g = {};
		ASSERT_EQ(glob("/d/a", 0, nullptr, &g), 0);
		{
			heap_squeeze full(c.room);
			EXPECT_EQ(glob(c.pattern, c.flags | GLOB_APPEND, nullptr, &g), GLOB_NOSPACE);
			EXPECT_EQ(names_of(g), std::vector<std::string>{"/d/a"});
			ASSERT_NE(g.gl_pathv, nullptr);
			EXPECT_EQ(g.gl_pathv[1], nullptr);
		}
		// The vector may have grown; it is all that stayed.
		globfree(&g);
		EXPECT_EQ(heap_in_use(), before);
		// With memory enough the same word expands as always.
		ASSERT_NE(glob(c.pattern, c.flags, nullptr, &g), GLOB_NOSPACE);
		globfree(&g);
	}
}

// At every amount of room between none and enough, glob either gives the
// whole result or fails with GLOB_NOSPACE and leaves nothing behind: each
// of its allocations (names, the vector, the prefixed names) is reached.
TEST_F(OutOfMemory, GlobAtEveryRoomGivesAllOrNothing)
{
	make_tree();
	for (const char *pattern : {"/many/*", "/m*/1*"}) {
		SCOPED_TRACE(pattern);
		glob_t all = {};
		ASSERT_EQ(glob(pattern, 0, nullptr, &all), 0);
		const std::vector<std::string> expect = names_of(all);
		globfree(&all);
		ASSERT_EQ(expect.size(), 64u);

		unsigned failures = 0;
		bool done = false;
		for (size_t room = 2048; !done && room < (64u << 10); room += 64) {
			glob_t g = {};
			heap_squeeze full(room);
			const size_t in_use = heap_in_use();
			int ret = glob(pattern, 0, nullptr, &g);
			if (ret == 0) {
				EXPECT_EQ(names_of(g), expect) << room;
				done = true;
			} else {
				EXPECT_EQ(ret, GLOB_NOSPACE) << room;
				EXPECT_EQ(g.gl_pathc, 0u) << room;
				failures++;
			}
			globfree(&g);
			EXPECT_EQ(heap_in_use(), in_use) << room;
		}
		EXPECT_TRUE(done);
		EXPECT_GT(failures, 100u);
	}
}

// A parameter value the heap cannot hold: -ENOMEM with errno set, the old
// value stays, nothing is left on the heap. The same through the shell's
// setter of dotted names, which reports it.
TEST_F(OutOfMemory, ParameterKeepsItsValue)
{
	device_d *dev = new device_d{};
	ASSERT_EQ(dev_set_name(dev, "oomdev"), 0);
	dev->id = DEVICE_ID_SOLE;
	ASSERT_EQ(register_device(dev), 0);
	ASSERT_EQ(dev_add_param(dev, "p", nullptr, nullptr, 0), 0);
	ASSERT_EQ(dev_set_param(dev, "p", "old"), 0);
	test::capture_start(); // the capture console is registered on first use
	{
		heap_squeeze full(ROOM);
		const size_t in_use = heap_in_use();
		vexmoor::errno_value = 0;
		EXPECT_EQ(dev_set_param(dev, "p", huge.c_str()), -ENOMEM);
		EXPECT_EQ(vexmoor::errno_value, ENOMEM);
		EXPECT_STREQ(dev_get_param(dev, "p"), "old");
		EXPECT_EQ(heap_in_use(), in_use);

		test::capture_start();
		const std::string assignment = "oomdev.p";
		EXPECT_EQ(vexmoor::setenv(assignment.c_str(), huge.c_str()), -ENOMEM);
		EXPECT_EQ(test::captured(), "set parameter: Out of memory\n");
		EXPECT_STREQ(vexmoor::getenv("oomdev.p"), "old");
		EXPECT_EQ(heap_in_use(), in_use);
	}
	EXPECT_EQ(dev_set_param(dev, "p", huge.c_str()), 0);
	EXPECT_EQ(dev_get_param(dev, "p"), huge);
}

// Creating a parameter on a full heap: -ENOMEM and no trace of it, at every
// room from none to enough (the record, then its name).
TEST_F(OutOfMemory, ParameterCreationAllOrNothing)
{
	device_d *dev = new device_d{};
	ASSERT_EQ(dev_set_name(dev, "oomadd"), 0);
	dev->id = DEVICE_ID_SOLE;
	ASSERT_EQ(register_device(dev), 0);
	unsigned failures = 0;
	bool added = false;
	for (size_t room = 0; !added && room < 4096; room += 8) {
		heap_squeeze full(room);
		const size_t in_use = heap_in_use();
		int ret = dev_add_param(dev, "a-parameter-of-a-name-that-is-long", nullptr, nullptr, 0);
		if (ret == 0) {
			added = true;
			break;
		}
		EXPECT_EQ(ret, -ENOMEM) << room;
		EXPECT_EQ(get_param_by_name(dev, "a-parameter-of-a-name-that-is-long"), nullptr);
		EXPECT_TRUE(dev->parameters.empty());
		EXPECT_EQ(heap_in_use(), in_use) << room;
		failures++;
	}
	EXPECT_TRUE(added);
	EXPECT_GT(failures, 0u);
}

// Global variables: setting by prefix sets those that fit and tells of the
// others, which keep their values; joining gives null; the kernel command
// line is an error, not a panic.
TEST_F(OutOfMemory, GlobalVariables)
{
	const char *names[] = {"oomg.1", "oomg.2", "oomg.3", "oomg.4"};
	for (const char *n : names) {
		ASSERT_EQ(globalvar_add_simple(n), 0);
		ASSERT_EQ(dev_set_param(&global_device, n, "old"), 0);
	}
	const std::string value(4000, 'v');
	{
		heap_squeeze full(10u << 10);
		EXPECT_EQ(globalvar_set_match("oomg.", value.c_str()), -ENOMEM);
	}
	EXPECT_EQ(dev_get_param(&global_device, "oomg.1"), value);
	EXPECT_STREQ(dev_get_param(&global_device, "oomg.4"), "old");

	EXPECT_EQ(globalvar_set_match("oomg.", huge.c_str()), 0);
	{
		heap_squeeze full(ROOM);
		const size_t in_use = heap_in_use();
		EXPECT_EQ(globalvar_get_match("oomg.", " "), nullptr);
		EXPECT_EQ(heap_in_use(), in_use);
	}
	char *joined = globalvar_get_match("oomg.", "");
	ASSERT_NE(joined, nullptr);
	EXPECT_EQ(vexmoor::strlen(joined), 4 * huge.size());
	vexmoor::free(joined);

	ASSERT_EQ(globalvar_add_simple("linux.bootargs.oom"), 0);
	ASSERT_EQ(dev_set_param(&global_device, "linux.bootargs.oom", huge.c_str()), 0);
	{
		heap_squeeze full(ROOM);
		const char *cmdline = linux_bootargs_get();
		EXPECT_TRUE(IS_ERR(cmdline));
		EXPECT_EQ(PTR_ERR(cmdline), -ENOMEM);
	}
	const char *cmdline = linux_bootargs_get();
	ASSERT_FALSE(IS_ERR_OR_NULL(cmdline));
	EXPECT_NE(std::string(cmdline).find(huge), std::string::npos);
	globalvar_set_match("oomg.", nullptr);
	globalvar_set_match("linux.bootargs.oom", nullptr);
}

// String lists: an entry the heap cannot hold is -ENOMEM and the list is as
// it was.
TEST_F(OutOfMemory, StringList)
{
	string_list sl;
	string_list_init(&sl);
	ASSERT_EQ(string_list_add_sorted(&sl, const_cast<char *>("b")), 0);
	{
		heap_squeeze full(ROOM);
		const size_t in_use = heap_in_use();
		EXPECT_EQ(string_list_add_sorted(&sl, const_cast<char *>(huge.c_str())), -ENOMEM);
		EXPECT_EQ(string_list_add_asprintf(&sl, "%s", huge.c_str()), -ENOMEM);
		EXPECT_EQ(heap_in_use(), in_use);
	}
	{
		heap_squeeze full(0);
		EXPECT_EQ(string_list_add_sorted(&sl, const_cast<char *>("a")), -ENOMEM);
		EXPECT_EQ(string_list_add_asprintf(&sl, "a"), -ENOMEM);
	}
	std::vector<std::string> left;
	for (string_list_entry &e : sl.list)
		left.push_back(e.str);
	EXPECT_EQ(left, std::vector<std::string>{"b"});
	string_list_free(&sl);
}

// The file calls on a path that the heap cannot hold: -ENOMEM (errno
// ENOMEM), nothing made, nothing left on the heap.
TEST_F(OutOfMemory, FileCallsOnLongPaths)
{
	make_tree();
	const std::string path = "/d/" + huge;
	const char *p = path.c_str();
	struct vexmoor::stat s;
	char buf[16];
	const struct {
		const char *what;
		int (*call)(const char *p);
		bool sets_errno = true;
	} cases[] = {
		{"stat", [](const char *p) { struct vexmoor::stat st; return vexmoor::stat(p, &st); }},
		{"lstat", [](const char *p) { struct vexmoor::stat st; return vexmoor::lstat(p, &st); }},
		{"open", [](const char *p) { return vexmoor::open(p, O_WRONLY | O_CREAT); }},
		{"mkdir", [](const char *p) { return vexmoor::mkdir(p, 0); }},
		{"rmdir", [](const char *p) { return vexmoor::rmdir(p); }},
		{"unlink", [](const char *p) { return vexmoor::unlink(p); }},
		{"chdir", [](const char *p) { return vexmoor::chdir(p); }},
		{"readlink", [](const char *p) { char b[8]; return vexmoor::readlink(p, b, sizeof(b)); }},
		{"symlink", [](const char *p) { return vexmoor::symlink("/d/a", p); }},
		{"mount", [](const char *p) { return vexmoor::mount("none", "ramfs", p); }},
		{"umount", [](const char *p) { return vexmoor::umount(p); }},
		{"make_directory", [](const char *p) { return make_directory(p); }},
		{"automount_add", [](const char *p) { return automount_add(p, "true"); }, false},
		{"unlink_recursive", [](const char *p) { return -unlink_recursive(p, nullptr); }, false},
		{"path_check_prereq", [](const char *p) { return path_check_prereq(p, S_IFDIR); }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		heap_squeeze full(ROOM);
		const size_t in_use = heap_in_use();
		vexmoor::errno_value = 0;
		EXPECT_EQ(c.call(p), -ENOMEM);
		if (c.sets_errno) {
			EXPECT_EQ(vexmoor::errno_value, ENOMEM);
		}
		EXPECT_EQ(heap_in_use(), in_use);
	}
	{
		heap_squeeze full(ROOM);
		const size_t in_use = heap_in_use();
		vexmoor::errno_value = 0;
		EXPECT_EQ(vexmoor::opendir(p), nullptr);
		EXPECT_EQ(vexmoor::errno_value, ENOMEM);
		EXPECT_EQ(normalise_path(p), nullptr);
		EXPECT_EQ(concat_path_file("/d", huge.c_str()), nullptr);
		const std::string search = "/d:" + huge;
		EXPECT_EQ(find_execable_in(search.c_str(), "a"), nullptr);
		EXPECT_STREQ(get_mounted_path(p), "/");
		EXPECT_EQ(heap_in_use(), in_use);
	}
	EXPECT_TRUE(fs_automounts().empty());
	EXPECT_STREQ(vexmoor::getcwd(), "/");
	EXPECT_EQ(vexmoor::stat(p, &s), -ENOENT);
	EXPECT_EQ(vexmoor::readlink("/d/a", buf, sizeof(buf)), -ENOENT);
	// With memory enough, the long name is only too long for ramfs.
	EXPECT_EQ(vexmoor::mkdir(p, 0), -ENAMETOOLONG);
}

// A file written larger than the heap: the write fails with -ENOMEM, the
// file keeps its length and what it held, and once it is removed the heap
// is as before.
TEST_F(OutOfMemory, RamfsFileLargerThanTheHeap)
{
	const size_t before = heap_in_use();
	int fd = vexmoor::open("/big", O_WRONLY | O_CREAT | O_TRUNC);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(vexmoor::write(fd, "head", 4), 4);
	const std::vector<char> block(1u << 20, 'z');
	{
		heap_squeeze full(64u << 10);
		vexmoor::errno_value = 0;
		EXPECT_EQ(vexmoor::write(fd, block.data(), block.size()), -ENOMEM);
		EXPECT_EQ(vexmoor::errno_value, ENOMEM);
	}
	struct vexmoor::stat s;
	ASSERT_EQ(vexmoor::stat("/big", &s), 0);
	EXPECT_EQ(s.st_size, 4);
	ASSERT_EQ(vexmoor::write(fd, "tail", 4), 4);
	ASSERT_EQ(vexmoor::close(fd), 0);
	EXPECT_EQ(read_string("/big"), "headtail");
	ASSERT_EQ(vexmoor::unlink("/big"), 0);
	EXPECT_EQ(heap_in_use(), before);
}

} // namespace
