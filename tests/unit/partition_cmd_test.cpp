// addpart and delpart as tables of command lines: the partitions created
// (names, offsets, sizes, read-only), the "-" size, the messages of every
// refusal, and 64-bit sizes and offsets on a device of 16 GiB.
#include "block_fixture.h"
#include "cmd_runner.h"

TEST_COMMAND(addpart);
TEST_COMMAND(delpart);

namespace {

using test::block_test;

// Offset and size are in bytes. The defaulted comparison covers all four fields, so whole vectors
// can be compared with one EXPECT_EQ.
struct part {
	std::string name;
	int64_t offset;
	int64_t size;
	bool ro;
	bool operator==(const part &) const = default;
};

// gtest prints a mismatch through this operator, which it finds because it stands in the same
// namespace as part.
std::ostream &operator<<(std::ostream &os, const part &p)
{
	return os << "{" << p.name << ", " << p.offset << ", " << p.size << (p.ro ? ", ro" : "")
		  << "}";
}

// Walks the global device list and keeps entries flagged as partitions, so the whole disk is left
// out. The result follows list order and spans all disks; the expected tables depend on that order
// and on no partitions being left from an earlier case.
std::vector<part> partitions()
{
	std::vector<part> out;
	for (vexmoor::cdev &c : vexmoor::cdev_list)
		if (c.flags & vexmoor::CDEV_PARTITION)
			out.push_back({c.name, c.offset, c.size,
				       (c.flags & vexmoor::CDEV_READONLY) != 0});
	return out;
}

struct run {
	int status;
	std::string out;
};

// Runs one command with args[0] as its name, and returns its status with what it printed from the
// capture's start.
run cmd(vexmoor::command &c, std::vector<std::string> args)
{
	test::capture_start();
	int status = test::run_cmd(c, std::move(args));
	return {status, test::captured()};
}

// The constants are 64-bit so that products such as 12 * G do not overflow an int.
constexpr int64_t K = 1024, M = 1024 * K, G = 1024 * M;

// args leaves out the command name, which check_addpart puts in front. parts is what must exist
// afterwards, also when the command fails.
struct addpart_case {
	std::vector<std::string> args;
	int status;
	std::string out;
	std::vector<part> parts;
};

std::string err(int e)
{
	return vexmoor::strerror(e);
}

void check_addpart(const addpart_case &c)
{
	std::vector<std::string> args = {"addpart"};
	args.insert(args.end(), c.args.begin(), c.args.end());
	run r = cmd(__vexmoor_cmd_addpart, args);
	EXPECT_EQ(r.status, c.status);
	EXPECT_EQ(r.out, c.out);
	EXPECT_EQ(partitions(), c.parts);
}

// On a device of 8 MiB.
TEST_F(block_test, addpart_on_a_small_device)
{
	// Partitions follow one another unless "@" gives an offset, and "-" takes the rest: after 1M
	// on 8M it is 7M. Without -n the names get the "disk0." prefix. The description is worked
	// through from left to right and nothing is rolled back, so "1M(a)x" fails but leaves disk0.a.
	// "-@8M" starts exactly at the end and gives size 0, while "-@9M" is refused. Status 2 marks
	// wrong usage, 1 a failed command.
	const addpart_case cases[] = {
		{{"/dev/disk0", "1M(boot),-(data)"}, 0, "",
		 {{"disk0.boot", 0, M, false}, {"disk0.data", M, 7 * M, false}}},
		{{"-n", "/dev/disk0", "1M(boot),-(data)"}, 0, "",
		 {{"boot", 0, M, false}, {"data", M, 7 * M, false}}},
		{{"/dev/disk0", "256k@0x100000(env)ro"}, 0, "", {{"disk0.env", M, 256 * K, true}}},
		{{"/dev/disk0", "1M(a),2MiB(b)ro,512(c)"}, 0, "",
		 {{"disk0.a", 0, M, false}, {"disk0.b", M, 2 * M, true}, {"disk0.c", 3 * M, 512, false}}},
		{{"/dev/disk0", "1M(a)x"}, 1, "parse error\n", {{"disk0.a", 0, M, false}}},
		{{"/dev/disk0", "16M(big)"}, 1, "disk0.big: partition end is beyond device\n", {}},
		{{"/dev/disk0", "4M@6M(x)"}, 1, "disk0.x: partition end is beyond device\n", {}},
		// A description that starts with "-" would be an option.
		{{"/dev/disk0", "1M(a),-@9M(x)"}, 1, "disk0.x: partition end is beyond device\n",
		 {{"disk0.a", 0, M, false}}},
		{{"/dev/disk0", "1M(a),-@8M(x)"}, 0, "",
		 {{"disk0.a", 0, M, false}, {"disk0.x", 8 * M, 0, false}}},
		{{"/dev/disk0", "1M(a"}, 1, "could not find matching ')'\n", {}},
		{{"/dev/disk0", "1M"}, 1, "missing partition name\n", {}},
		{{"/dev/disk0", "1M()"}, 1, "missing partition name\n", {}},
		{{"-n", "/dev/disk0", "1M(a),1M"}, 1, "missing partition name\n", {{"a", 0, M, false}}},
		{{"/dev/disk0", "1M(a),1M(a)"}, 1, "cannot create disk0.a: " + err(EEXIST) + "\n",
		 {{"disk0.a", 0, M, false}}},
		{{"/dev/nodisk", "1M(a)"}, 1, "addpart: " + err(ENOENT) + "\n", {}},
		{{"/dev/disk0"}, 2, "", {}},
		{{"-n", "/dev/disk0", "1M(a)", "x"}, 2, "", {}},
	};
	for (const addpart_case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.args.back());
		{
			// 16384 blocks of 512 bytes make 8 MiB. Every case gets a fresh disk0, and
			// unregistering it takes its partitions along, so the next case starts with none.
			test::test_disk &d = add_disk(16384);
			check_addpart(c);
			ASSERT_EQ(vexmoor::blockdevice_unregister(&d.blk), 0);
		}
	}
}

// Sizes and offsets past 4 GiB, where 32-bit arithmetic would cut them.
TEST_F(block_test, addpart_on_a_device_of_16_gib)
{
	// 0x300000000 is 12 GiB. In the last case offset plus size wraps to 0 in 64 bits, so a plain
	// comparison of the sum with the device size would let it through; it must be refused like the
	// others.
	const addpart_case cases[] = {
		{{"/dev/disk0", "4G(a),-(b)"}, 0, "",
		 {{"disk0.a", 0, 4 * G, false}, {"disk0.b", 4 * G, 12 * G, false}}},
		{{"/dev/disk0", "1G@0x300000000(d)"}, 0, "", {{"disk0.d", 12 * G, G, false}}},
		{{"/dev/disk0", "1G(a),-@5G(r)"}, 0, "",
		 {{"disk0.a", 0, G, false}, {"disk0.r", 5 * G, 11 * G, false}}},
		{{"/dev/disk0", "8G@12G(c)"}, 1, "disk0.c: partition end is beyond device\n", {}},
		{{"/dev/disk0", "17G(e)"}, 1, "disk0.e: partition end is beyond device\n", {}},
		{{"/dev/disk0", "1@0xffffffffffffffff(o)"}, 1,
		 "disk0.o: partition end is beyond device\n", {}},
	};
	for (const addpart_case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.args.back());
		// One GiB is 1 << 21 blocks of 512 bytes, so 16 << 21 blocks are 16 GiB.
		test::test_disk &d = add_disk(16 << 21);
		check_addpart(c);
		ASSERT_EQ(vexmoor::blockdevice_unregister(&d.blk), 0);
	}
}

TEST_F(block_test, delpart)
{
	add_disk(16384);
	ASSERT_EQ(cmd(__vexmoor_cmd_addpart, {"addpart", "/dev/disk0", "1M(a),1M(b),1M(c),1M(d)"}).status, 0);
	// env0 starts at 4M, right behind the four partitions of 1M. CDEV_FIXED is what makes delpart
	// refuse it with EPERM.
	ASSERT_EQ(vexmoor::devfs_add_partition("disk0", 4 * M, 64 * K, vexmoor::CDEV_FIXED, "env0"), 0);

	// The cases share one disk and run in order, so each left list builds on the deletions before
	// it; moving a case changes the later ones. Names work with or without "/dev/". The command
	// stops at the first failure: with "disk0.c", "nothere", "disk0.d" the first is gone, the
	// second fails and disk0.d remains. The whole disk is not a partition and gives EINVAL.
	struct delpart_case {
		std::vector<std::string> args;
		int status;
		std::string out;
		std::vector<std::string> left;
	} cases[] = {
		{{"disk0.a"}, 0, "", {"disk0.b", "disk0.c", "disk0.d", "env0"}},
		{{"/dev/disk0.b"}, 0, "", {"disk0.c", "disk0.d", "env0"}},
		{{"disk0.c", "nothere", "disk0.d"}, 1, "cannot delete nothere: " + err(ENOENT) + "\n",
		 {"disk0.d", "env0"}},
		{{"env0"}, 1, "cannot delete env0: " + err(EPERM) + "\n", {"disk0.d", "env0"}},
		{{"disk0"}, 1, "cannot delete disk0: " + err(EINVAL) + "\n", {"disk0.d", "env0"}},
		// Nothing to delete is a usage error.
		{{}, 2, "", {"disk0.d", "env0"}},
	};
	for (const delpart_case &c : cases) {
		std::vector<std::string> args = {"delpart"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		run r = cmd(__vexmoor_cmd_delpart, args);
		EXPECT_EQ(r.status, c.status) << args.size();
		EXPECT_EQ(r.out, c.out);
		std::vector<std::string> left;
		for (const part &p : partitions())
			left.push_back(p.name);
		EXPECT_EQ(left, c.left);
	}

	// An open partition is busy until its descriptor is closed.
	int fd = vexmoor::open("/dev/disk0.d", O_RDONLY);
	// disk0.d is the partition the table above leaves deletable, which this last step needs.
	ASSERT_GE(fd, 0);
	EXPECT_EQ(cmd(__vexmoor_cmd_delpart, {"delpart", "disk0.d"}).out,
		  "cannot delete disk0.d: " + err(EBUSY) + "\n");
	ASSERT_EQ(vexmoor::close(fd), 0);
	// The same command succeeds once the descriptor is closed, so the refusal came from the open
	// descriptor alone.
	EXPECT_EQ(cmd(__vexmoor_cmd_delpart, {"delpart", "disk0.d"}).status, 0);
}

} // namespace
