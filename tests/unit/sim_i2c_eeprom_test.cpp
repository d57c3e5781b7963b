// The simulated 24C02 on the board's bus and the loader's whole chain over
// it: board info, client, "at24" bound, /dev/eeprom0 read in two transfers
// and written byte by byte through the write cycle; random and sequential
// reads, page writes wrapping in their page, the write cycle refusing the
// address, a chip missing from the bus; and the simulator's options that
// give the chip its contents.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "errno.h"
#include "fcntl.h"
#include "fs.h"
#include "i2c_fixture.h"
#include "libfile.h"
#include "sim/eeprom.h"
#include "sim/options.h"
#include "sim/time.h"

namespace {

using vexmoor::i2c_msg;
using vexmoor::u8;

// Overlapping matches count too, since the search goes on one character after the last match's
// start: "aa" is found twice in "aaa".
size_t count_of(const std::string &text, const std::string &what)
{
	size_t n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

// Tests work at two levels, bus messages through transfer() and the loader's device, and check
// both against the bus record. In its transcript S is a start, Sr a repeated start, P a stop, +
// and - an acknowledged and a refused byte, and < a byte read. Address 0x50 shows as a0 for
// writing and a1 for reading: shifted left by one, with the direction in bit 0.
class sim_i2c_eeprom : public test::sim_i2c {
protected:
	// The result is the number of messages done or a negative error. The record is emptied first,
	// so that a transcript taken afterwards holds this transfer alone, with its refused tries.
	int transfer(std::vector<i2c_msg> msgs)
	{
		bus_->clear_record();
		return vexmoor::i2c_transfer(adapter_, msgs.data(), static_cast<int>(msgs.size()));
	}
	void wait_out_write_cycle() { advance_ns(sim::eeprom_24c02::write_cycle_ns); }
	static void advance_ns(uint64_t ns) { sim::time_advance_to(sim::now_ns() + ns); }
};

TEST_F(sim_i2c_eeprom, the_board_infos_chip_is_bound_as_eeprom0)
{
	EXPECT_EQ(test::board_bus_log(), "i2c-gpio i2c-gpio0: using pins 97 (SDA) and 96 (SCL)\n");
	ASSERT_NE(adapter_, nullptr);
	EXPECT_STREQ(vexmoor::dev_name(&adapter_->dev), "i2c0");
	EXPECT_STREQ(vexmoor::dev_name(adapter_->dev.parent), "i2c-gpio0");
	EXPECT_EQ(adapter_->retries, 3);
	ASSERT_NE(client_, nullptr);
	EXPECT_STREQ(client_->dev.name, "24c02");
	EXPECT_EQ(client_->dev.id, 0) << "the first 24c02";
	EXPECT_EQ(client_->addr, 0x50);
	EXPECT_EQ(client_->adapter, adapter_);
	ASSERT_NE(client_->dev.driver, nullptr);
	EXPECT_STREQ(client_->dev.driver->name, "at24");
	EXPECT_STREQ(eeprom_->name, "eeprom0");
	EXPECT_EQ(eeprom_->size, 256);
	EXPECT_NE(eeprom_->ops->write, nullptr);
	// One bus address: no placeholders.
	for (vexmoor::device_d &d : adapter_->dev.children)
		EXPECT_STRNE(d.name, "dummy");
}

TEST_F(sim_i2c_eeprom, dev_eeprom0_reads_the_chip_in_two_transfers)
{
	sim::eeprom_24c02 &chip = add_eeprom(counting());
	bus_->clear_record();
	size_t size = 0;
	void *data = vexmoor::read_file("/dev/eeprom0", &size);
	ASSERT_NE(data, nullptr);
	// Copied before the buffer is freed: what read_file returns belongs to the caller.
	std::vector<u8> got(static_cast<u8 *>(data), static_cast<u8 *>(data) + size);
	vexmoor::free(data);
	EXPECT_EQ(got, std::vector<u8>(chip.contents().begin(), chip.contents().end()));
	std::string t = bus_->transcript();
	// The 256 bytes come as two halves of 128, so the second transfer sets word address 0x80. Both
	// set it by a write and turn round with a repeated start.
	EXPECT_EQ(count_of(t, "S a0+ 00+ Sr a1+ "), 1u) << t;
	EXPECT_EQ(count_of(t, "S a0+ 80+ Sr a1+ "), 1u) << t;
	EXPECT_EQ(count_of(t, "<"), 256u);
	EXPECT_EQ(count_of(t, "- P"), 2u) << "each transfer's last byte is not acknowledged";
}

TEST_F(sim_i2c_eeprom, dev_eeprom0_writes_a_byte_a_transfer_through_the_write_cycle)
{
	sim::eeprom_24c02 &chip = add_eeprom(counting());
	bus_->clear_record();
	int fd = vexmoor::open("/dev/eeprom0", O_RDWR);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(vexmoor::lseek(fd, 10, SEEK_SET), 10);
	const u8 data[3] = {0xde, 0xad, 0x42};
	EXPECT_EQ(vexmoor::write(fd, data, 3), 3);
	EXPECT_EQ(vexmoor::close(fd), 0);
	EXPECT_EQ(chip.page_writes(), 3u) << "a 24c02 from the id table writes one byte a page";
	// Offsets 10 to 12 change; the bytes on either side, 9 and 13, must keep their old values.
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(chip.contents()[10 + i], data[i]) << i;
	EXPECT_EQ(chip.contents()[9], counting()[9]);
	EXPECT_EQ(chip.contents()[13], counting()[13]);
	std::string t = bus_->transcript();
	// The second and third bytes each find the chip still storing the one before, so each has its
	// address refused at least once before it gets through.
	EXPECT_GE(count_of(t, "S a0- P"), 2u) << "the second and third bytes did not wait for the cycle: " << t;
	// The second byte goes to offset 11, word address 0x0b, in a transfer of its own that ends
	// with a stop; without the stop it would not be stored.
	EXPECT_EQ(count_of(t, "S a0+ 0b+ ad+ P"), 1u) << t;
	EXPECT_EQ(test::captured(), "");

	// The read right after waits out the last cycle too.
	EXPECT_TRUE(chip.busy());
	u8 back[3] = {};
	EXPECT_EQ(vexmoor::cdev_read(eeprom_, back, 3, 10, 0), 3);
	EXPECT_EQ(std::vector<u8>(back, back + 3), std::vector<u8>(data, data + 3));
}

TEST_F(sim_i2c_eeprom, random_and_sequential_reads)
{
	sim::eeprom_24c02 &chip = add_eeprom(counting());
	const auto &m = chip.contents();
	u8 word = 0xfe;
	u8 r[4] = {};
	// The one-byte write only sets the counter to 0xfe. The four bytes read are then 254, 255, 0
	// and 1, which leaves the counter at 2 for the next read.
	ASSERT_EQ(transfer({{&word, 0x50, 0, 1}, {r, 0x50, vexmoor::I2C_M_RD, 4}}), 2);
	EXPECT_EQ(std::vector<u8>(r, r + 4), (std::vector<u8>{m[0xfe], m[0xff], m[0], m[1]}))
		<< "a sequential read wraps from the last byte to the first";
	// A read without a word address goes on from the counter.
	ASSERT_EQ(transfer({{r, 0x50, vexmoor::I2C_M_RD, 2}}), 1);
	EXPECT_EQ(std::vector<u8>(r, r + 2), (std::vector<u8>{m[2], m[3]}));
	EXPECT_EQ(chip.page_writes(), 0u) << "setting the word address stored a page";
}

TEST_F(sim_i2c_eeprom, a_page_write_wraps_in_its_page_and_starts_the_write_cycle)
{
	sim::eeprom_24c02 &chip = add_eeprom(counting());
	// The first byte is the word address, the other ten are data. From 6 in a page of 8, d0 and d1
	// go to 6 and 7, d2 to d7 to 0 to 5, and d8 and d9 replace d0 and d1. Byte 8, in the next
	// page, stays as it was, and the counter ends at 0.
	u8 w[11] = {6, 0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9};
	ASSERT_EQ(transfer({{w, 0x50, 0, 11}}), 1);
	EXPECT_EQ(chip.page_writes(), 1u);
	std::vector<u8> page(chip.contents().begin(), chip.contents().begin() + 9);
	EXPECT_EQ(page, (std::vector<u8>{0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, counting()[8]}));

	// Storing: the chip does not answer its address until the cycle
	// is over, which the bus's tries of the address outlast.
	EXPECT_TRUE(chip.busy());
	u8 r = 0;
	ASSERT_EQ(transfer({{&r, 0x50, vexmoor::I2C_M_RD, 1}}), 1);
	std::string t = bus_->transcript();
	EXPECT_EQ(t.substr(0, 8), "S a1- P ") << t;
	EXPECT_EQ(t.substr(t.size() - 12), "S a1+ <d2- P") << "the counter is not at the page's start: " << t;
	EXPECT_FALSE(chip.busy());

	// Data followed by a repeated start instead of a stop is not stored.
	wait_out_write_cycle();
	u8 w2[2] = {0x20, 0x55};
	ASSERT_EQ(transfer({{w2, 0x50, 0, 2}, {&r, 0x50, vexmoor::I2C_M_RD, 1}}), 2);
	// Still the one page write from above: the byte 0x55 was dropped.
	EXPECT_EQ(chip.page_writes(), 1u);
	EXPECT_EQ(chip.contents()[0x20], counting()[0x20]);
}

TEST_F(sim_i2c_eeprom, a_missing_chip_gives_enxio_on_the_bus_and_a_time_out_on_the_device)
{
	// No chip is added in this test, though the client and its device exist. 0x77 marks r, so that
	// a failed read that still stored something would show.
	u8 word = 0, r = 0x77;
	EXPECT_EQ(transfer({{&word, 0x50, 0, 1}, {&r, 0x50, vexmoor::I2C_M_RD, 1}}), -ENXIO);
	// One try and the adapter's three retries make four refused addresses. The read message is
	// never begun, so no a1 appears.
	EXPECT_EQ(bus_->transcript(), "S a0- P S a0- P S a0- P S a0- P");

	uint64_t start = sim::now_ns();
	// A missing chip and one in its write cycle look the same, as neither answers its address. The
	// device therefore keeps trying for at least 25 ms of simulated time and then reports a
	// time-out instead of -ENXIO.
	EXPECT_EQ(vexmoor::cdev_read(eeprom_, &r, 1, 0, 0), -ETIMEDOUT);
	EXPECT_GE(sim::now_ns() - start, 25000000u);
	EXPECT_EQ(r, 0x77) << "a missing chip read as the pull-up's 0xff";
	u8 id;
	// Opening does not touch the chip; its absence shows at the first read.
	int fd = vexmoor::open("/dev/eeprom0", O_RDONLY);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(vexmoor::read_full(fd, &id, 1), -ETIMEDOUT);
	EXPECT_EQ(vexmoor::close(fd), 0);
}

// The simulator's options for the chip.

int parse(std::vector<const char *> args, sim::options &opts, std::string &message)
{
	args.insert(args.begin(), "vexmoor");
	return sim::parse_options(static_cast<int>(args.size()), args.data(), opts, message);
}

TEST(sim_i2c_options, the_eeprom_options_are_taken_and_checked)
{
	sim::options opts;
	std::string message;
	// A null file and a board id of -1 mean that none was given; 0 is a valid board id and could
	// not say so.
	EXPECT_EQ(opts.eeprom, nullptr);
	EXPECT_EQ(opts.board_id, -1);
	EXPECT_FALSE(opts.no_eeprom);
	ASSERT_EQ(parse({"--board-id", "0x12"}, opts, message), 0) << message;
	EXPECT_EQ(opts.board_id, 0x12);
	// Back to the defaults, or the board id taken above would still be set beside --eeprom, a pair
	// that is refused below.
	opts = {};
	ASSERT_EQ(parse({"--eeprom=/tmp/x", "--no-eeprom"}, opts, message), 0);
	EXPECT_STREQ(opts.eeprom, "/tmp/x");
	EXPECT_TRUE(opts.no_eeprom);

	const struct {
		std::vector<const char *> args;
		const char *reason;
	} bad[] = {
		{{"--board-id", "256"}, "invalid value '256' for --board-id: a number from 0 to 255 expected"},
		{{"--board-id", "-1"}, "invalid value '-1' for --board-id"},
		{{"--eeprom", ""}, "invalid value '' for --eeprom"},
		{{"--no-eeprom=1"}, "option '--no-eeprom' takes no value"},
		{{"--eeprom", "f", "--board-id", "1"}, "--eeprom and --board-id both give the EEPROM's contents"},
	};
	for (const auto &b : bad) {
		sim::options o;
		EXPECT_EQ(parse(b.args, o, message), 2) << b.reason;
		// Each reason need only be part of the message, so some entries give just its beginning.
		EXPECT_NE(message.find(b.reason), std::string::npos) << message;
	}

	ASSERT_EQ(parse({"--help"}, opts, message), 1);
	for (const char *text : {"--eeprom FILE", "--board-id N", "--no-eeprom"})
		EXPECT_NE(message.find(text), std::string::npos) << text;
}

TEST(sim_i2c_options, the_chip_holds_the_board_id_or_the_files_bytes)
{
	sim::options opts;
	sim::eeprom_24c02::contents_t c = sim::eeprom_contents(opts);
	EXPECT_EQ(c[0], 0) << "board id 0 when none is given";
	for (unsigned i = 1; i < c.size(); i++)
		ASSERT_EQ(c[i], 0xff) << i;
	opts.board_id = 5;
	EXPECT_EQ(sim::eeprom_contents(opts)[0], 5);

	// An array and not a literal pointer, because mkstemp writes the file's real name over the
	// X's.
	char path[] = "/tmp/vexmoor-eeprom-XXXXXX";
	int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	std::string bytes(256, '\0');
	// Falling values, 255 down to 0, differ from the default contents in every byte: 255 against 0
	// at the start, then 254 and less against 0xff.
	for (unsigned i = 0; i < 256; i++)
		bytes[i] = static_cast<char>(255 - i);
	ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), 256);
	::close(fd);
	sim::options from_file;
	from_file.eeprom = path;
	c = sim::eeprom_contents(from_file);
	EXPECT_EQ(std::string(c.begin(), c.end()), bytes);

	// Bytes stored by the chip go back to the file.
	std::unique_ptr<sim::eeprom_24c02> chip = sim::make_eeprom(c, path);
	// The chip is driven by hand, without a bus: its address for writing, word address 0x10, one
	// data byte. The stop is what stores it, so the file is read only after that.
	EXPECT_TRUE(chip->address(0x50, false));
	EXPECT_TRUE(chip->write(0x10));
	EXPECT_TRUE(chip->write(0xab));
	chip->stop();
	std::ifstream in(path, std::ios::binary);
	// The extra parentheses round the first iterator keep the line from being parsed as a function
	// declaration.
	std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	bytes[0x10] = static_cast<char>(0xab);
	EXPECT_EQ(after, bytes);

	// Not the size of the chip: the simulation stops.
	ASSERT_EQ(truncate(path, 255), 0);
	// The exit happens in a child process, so the test itself goes on and removes the file.
	EXPECT_EXIT(sim::eeprom_contents(from_file), ::testing::ExitedWithCode(3), "must hold exactly 256 bytes");
	unlink(path);
}

} // namespace
