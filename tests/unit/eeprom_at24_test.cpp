// The AT24 EEPROM driver against an adapter that plays the chips and logs
// every transfer: reads of at most 128 bytes, writes cut at pages, the
// wait for the write cycle by retrying, a chip that does not answer, a read
// that ends early (its count, and a failure for whoever needs every byte),
// the chip descriptions of the id table, and probe failures.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cdev.h"
#include "errno.h"
#include "fcntl.h"
#include "fs.h"
#include "i2c/at24.h"
#include "i2c/i2c.h"
#include "i2c_fixture.h"
#include "libfile.h"

namespace {

using vexmoor::u8;

// Chips by bus address, each with its memory and address width.
struct fake_bus {
	struct chip {
		std::vector<u8> mem;
		unsigned addr_bytes = 1;
		unsigned busy_after_write = 0; // attempts refused after a write
		unsigned busy_left = 0;
		unsigned pointer = 0;
	};
	std::map<unsigned, chip> chips;
	std::vector<std::string> log; // transfers done
	unsigned attempts = 0;
	unsigned fail_from = UINT32_MAX; // every attempt from this one on fails

	void add(unsigned addr, size_t size, unsigned addr_bytes = 1)
	{
		chip &c = chips[addr];
		c.mem.resize(size);
		for (size_t i = 0; i < size; i++)
			c.mem[i] = static_cast<u8>(i * 13 + addr);
		c.addr_bytes = addr_bytes;
	}
};

int fake_xfer(vexmoor::i2c_adapter *adap, vexmoor::i2c_msg *msgs, int num)
{
	auto *bus = static_cast<fake_bus *>(adap->algo_data);
	if (++bus->attempts >= bus->fail_from)
		return -ENXIO;
	std::string entry;
	for (int i = 0; i < num; i++) {
		vexmoor::i2c_msg &m = msgs[i];
		auto it = bus->chips.find(m.addr);
		if (it == bus->chips.end())
			return -ENXIO;
		fake_bus::chip &c = it->second;
		if (c.busy_left) {
			c.busy_left--;
			return -ENXIO;
		}
		char text[32];
		if (m.flags & vexmoor::I2C_M_RD) {
			for (unsigned j = 0; j < m.len; j++)
				m.buf[j] = c.mem[(c.pointer + j) % c.mem.size()];
			snprintf(text, sizeof(text), " r%u", m.len);
			entry += text;
			continue;
		}
		if (m.len < c.addr_bytes)
			return -EIO;
		c.pointer = 0;
		for (unsigned j = 0; j < c.addr_bytes; j++)
			c.pointer = c.pointer << 8 | m.buf[j];
		snprintf(text, sizeof(text), "%02x @%x", m.addr, c.pointer);
		entry += text;
		unsigned data = m.len - c.addr_bytes;
		if (data) {
			for (unsigned j = 0; j < data; j++)
				c.mem[(c.pointer + j) % c.mem.size()] = m.buf[c.addr_bytes + j];
			c.busy_left = c.busy_after_write;
			snprintf(text, sizeof(text), " w%u", data);
			entry += text;
		}
	}
	bus->log.push_back(entry);
	return num;
}

class eeprom_at24 : public test::fs_test {
protected:
	void SetUp() override
	{
		fs_test::SetUp();
		test::use_test_clock();
		test::i2c_drivers_init();
		test::board_bus(true);
		test::remove_eeprom_cdevs();
		test::capture_start();
		adap_ = static_cast<vexmoor::i2c_adapter *>(vexmoor::xzalloc(sizeof(vexmoor::i2c_adapter)));
		adap_->nr = -1;
		adap_->master_xfer = fake_xfer;
		adap_->algo_data = &bus_;
		ASSERT_EQ(vexmoor::i2c_add_numbered_adapter(adap_), 0);
	}

	void TearDown() override
	{
		test::remove_eeprom_cdevs();
		// The adapter stays registered; its chips go with this test.
		adap_->algo_data = &gone_;
		fs_test::TearDown();
	}

	vexmoor::i2c_client *add_client(const char *type, vexmoor::u16 addr, vexmoor::at24_platform_data *pdata)
	{
		vexmoor::i2c_board_info info = {.addr = addr, .platform_data = pdata};
		vexmoor::strcpy(info.type, type);
		return vexmoor::i2c_new_device(adap_, &info);
	}

	static vexmoor::cdev *cdev_of(vexmoor::i2c_client *c)
	{
		return vexmoor::cdev_by_name(("eeprom" + std::to_string(c->dev.id)).c_str());
	}

	// A chip with a description of its own, and its character device.
	vexmoor::cdev *chip(vexmoor::at24_platform_data pd, vexmoor::u16 addr = 0x50)
	{
		vexmoor::i2c_client *c = add_client("at24", addr, test::keep(pd));
		EXPECT_NE(c, nullptr);
		EXPECT_EQ(c->dev.driver ? std::string(c->dev.driver->name) : "", "at24");
		return c ? cdev_of(c) : nullptr;
	}

	std::vector<u8> mem(unsigned addr, size_t off, size_t n)
	{
		const std::vector<u8> &m = bus_.chips[addr].mem;
		return std::vector<u8>(m.begin() + off, m.begin() + off + n);
	}

	fake_bus bus_;
	// Where the adapters of tests that ended look for chips: nowhere.
	static inline fake_bus gone_;
	vexmoor::i2c_adapter *adap_ = nullptr;
};

constexpr vexmoor::u8 ADDR16 = vexmoor::AT24_FLAG_ADDR16;

TEST_F(eeprom_at24, reads_move_at_most_128_bytes_per_transfer)
{
	const struct {
		vexmoor::at24_platform_data pd;
		loff_t off;
		size_t count;
		std::vector<std::string> log;
	} cases[] = {
		{{256, 1, 0}, 0, 256, {"50 @0 r128", "50 @80 r128"}},
		{{256, 1, 0}, 3, 1, {"50 @3 r1"}},
		{{256, 1, 0}, 0, 129, {"50 @0 r128", "50 @80 r1"}},
		// Not cut where the next bus address begins.
		{{512, 1, 0}, 100, 300, {"50 @64 r128", "50 @e4 r128", "51 @64 r44"}},
		{{4096, 32, ADDR16}, 0x123, 5, {"50 @123 r5"}},
		{{131072, 256, ADDR16}, 0xfff0, 0x20, {"50 @fff0 r32"}},
		{{131072, 256, ADDR16}, 0x10010, 4, {"51 @10 r4"}},
	};
	for (const auto &c : cases) {
		bus_ = {};
		unsigned per = (c.pd.flags & ADDR16) ? 65536 : 256;
		for (unsigned a = 0; a * per < c.pd.byte_len; a++)
			bus_.add(0x50 + a, c.pd.byte_len < per ? c.pd.byte_len : per, (c.pd.flags & ADDR16) ? 2 : 1);
		vexmoor::cdev *cd = chip(c.pd);
		ASSERT_NE(cd, nullptr);
		std::vector<u8> buf(c.count);
		EXPECT_EQ(vexmoor::cdev_read(cd, buf.data(), c.count, c.off, 0), static_cast<ssize_t>(c.count));
		EXPECT_EQ(bus_.log, c.log) << c.off;
		if (c.count <= 128 && c.pd.byte_len <= 256) {
			EXPECT_EQ(buf, mem(0x50, c.off, c.count));
		}
		test::remove_eeprom_cdevs();
	}
}

TEST_F(eeprom_at24, writes_are_cut_at_page_boundaries_and_at_128_bytes)
{
	const struct {
		vexmoor::at24_platform_data pd;
		loff_t off;
		size_t count;
		std::vector<std::string> log;
	} cases[] = {
		{{256, 8, 0}, 6, 10, {"50 @6 w2", "50 @8 w8"}},
		{{256, 8, 0}, 8, 8, {"50 @8 w8"}},
		{{256, 1, 0}, 20, 3, {"50 @14 w1", "50 @15 w1", "50 @16 w1"}},
		{{4096, 32, ADDR16}, 0x7fa, 40, {"50 @7fa w6", "50 @800 w32", "50 @820 w2"}},
		{{32768, 256, ADDR16}, 0, 300, {"50 @0 w128", "50 @80 w128", "50 @100 w44"}},
		{{512, 16, 0}, 0xf8, 20, {"50 @f8 w8", "51 @0 w12"}},
	};
	for (const auto &c : cases) {
		bus_ = {};
		unsigned per = (c.pd.flags & ADDR16) ? 65536 : 256;
		for (unsigned a = 0; a * per < c.pd.byte_len; a++)
			bus_.add(0x50 + a, c.pd.byte_len < per ? c.pd.byte_len : per, (c.pd.flags & ADDR16) ? 2 : 1);
		vexmoor::cdev *cd = chip(c.pd);
		ASSERT_NE(cd, nullptr);
		std::vector<u8> data(c.count);
		for (size_t i = 0; i < c.count; i++)
			data[i] = static_cast<u8>(0xa0 ^ i);
		EXPECT_EQ(vexmoor::cdev_write(cd, data.data(), c.count, c.off, 0), static_cast<ssize_t>(c.count));
		EXPECT_EQ(bus_.log, c.log) << c.off;
		if (c.pd.byte_len <= 256) {
			EXPECT_EQ(mem(0x50, c.off, c.count), data);
		}
		test::remove_eeprom_cdevs();
	}
}

TEST_F(eeprom_at24, the_write_cycle_is_waited_out_by_retrying)
{
	bus_.add(0x50, 256);
	bus_.chips[0x50].busy_after_write = 3;
	vexmoor::cdev *cd = chip({256, 1, 0});
	ASSERT_NE(cd, nullptr);
	const u8 data[4] = {9, 8, 7, 6};
	EXPECT_EQ(vexmoor::cdev_write(cd, data, 4, 0x40, 0), 4);
	EXPECT_EQ(bus_.attempts, 4u + 3 * 3) << "each byte after the first waits for three refusals";
	EXPECT_EQ(mem(0x50, 0x40, 4), std::vector<u8>(data, data + 4));
	u8 back[4] = {};
	EXPECT_EQ(vexmoor::cdev_read(cd, back, 4, 0x40, 0), 4) << "the read after a write waits too";
	EXPECT_EQ(std::vector<u8>(back, back + 4), std::vector<u8>(data, data + 4));

	// A cycle longer than 25 ms: what was written is reported, then the
	// error when nothing was.
	bus_.chips[0x50].busy_after_write = 100;
	bus_.chips[0x50].busy_left = 0;
	EXPECT_EQ(vexmoor::cdev_write(cd, data, 3, 0x80, 0), 1);
	EXPECT_EQ(vexmoor::cdev_write(cd, data, 3, 0x81, 0), -ETIMEDOUT);
}

TEST_F(eeprom_at24, a_chip_that_does_not_answer_times_out_after_25_ms)
{
	vexmoor::cdev *cd = chip({256, 8, 0}); // nothing at 0x50
	ASSERT_NE(cd, nullptr);
	u8 buf[4] = {1, 2, 3, 4};
	uint64_t start = test::test_clock_ns();
	EXPECT_EQ(vexmoor::cdev_read(cd, buf, 4, 0, 0), -ETIMEDOUT);
	uint64_t took = test::test_clock_ns() - start;
	EXPECT_GE(took, 25000000u);
	EXPECT_LT(took, 30000000u);
	EXPECT_GE(bus_.attempts, 20u) << "not tried again once a millisecond";
	EXPECT_LE(bus_.attempts, 26u);
	EXPECT_EQ(std::vector<u8>(buf, buf + 4), (std::vector<u8>{1, 2, 3, 4}));
	EXPECT_EQ(vexmoor::cdev_write(cd, buf, 4, 0, 0), -ETIMEDOUT);
}

TEST_F(eeprom_at24, a_read_that_ends_early_reports_what_it_read_and_fails_a_full_read)
{
	bus_.add(0x50, 256);
	vexmoor::cdev *cd = chip({256, 8, 0});
	ASSERT_NE(cd, nullptr);
	bus_.fail_from = 2; // the chip answers the first transfer only
	std::vector<u8> buf(256, 0);
	EXPECT_EQ(vexmoor::cdev_read(cd, buf.data(), 256, 0, 0), 128) << "claims bytes it never read";
	EXPECT_EQ(std::vector<u8>(buf.begin(), buf.begin() + 128), mem(0x50, 0, 128));
	EXPECT_EQ(std::vector<u8>(buf.begin() + 128, buf.end()), std::vector<u8>(128, 0));

	// Through the device file: the first read gives its 128 bytes, and
	// a caller that needs all 256 gets the error.
	bus_.attempts = 0;
	std::string path = std::string("/dev/") + cd->name;
	int fd = vexmoor::open(path.c_str(), O_RDONLY);
	ASSERT_GE(fd, 0) << path;
	EXPECT_EQ(vexmoor::read_full(fd, buf.data(), 256), -ETIMEDOUT);
	EXPECT_EQ(vexmoor::close(fd), 0);

	// Past the chip's end the device file stops: a full read of more than
	// there is comes back short, not padded.
	bus_.fail_from = UINT32_MAX;
	fd = vexmoor::open(path.c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(vexmoor::lseek(fd, 250, SEEK_SET), 250);
	EXPECT_EQ(vexmoor::read_full(fd, buf.data(), 10), 6);
	EXPECT_EQ(vexmoor::close(fd), 0);
}

TEST_F(eeprom_at24, accesses_past_the_chip_end_stop_there)
{
	// The device layer passes such accesses on unclipped; the chip's
	// last bus address must not be overrun.
	bus_.add(0x50, 256);
	vexmoor::cdev *cd = chip({256, 8, 0});
	ASSERT_NE(cd, nullptr);
	u8 buf[16];
	EXPECT_EQ(vexmoor::cdev_read(cd, buf, 16, 256, 0), 0);
	EXPECT_EQ(vexmoor::cdev_read(cd, buf, 16, 1 << 20, 0), 0);
	EXPECT_EQ(bus_.log, std::vector<std::string>{});
	EXPECT_EQ(vexmoor::cdev_read(cd, buf, 16, 250, 0), 6);
	EXPECT_EQ(bus_.log, std::vector<std::string>{"50 @fa r6"});
	EXPECT_EQ(vexmoor::cdev_write(cd, buf, 16, 256, 0), -ENOSPC);
	EXPECT_EQ(vexmoor::cdev_read(cd, buf, 16, -1, 0), -EINVAL);
	EXPECT_EQ(vexmoor::cdev_write(cd, buf, 16, -1, 0), -EINVAL);
}

std::vector<unsigned> dummies_of(vexmoor::i2c_adapter *adap)
{
	std::vector<unsigned> addrs;
	for (vexmoor::device_d &d : adap->dev.children)
		if (!vexmoor::strcmp(d.name, "dummy"))
			addrs.push_back(vexmoor::to_i2c_client(&d)->addr);
	return addrs;
}

TEST_F(eeprom_at24, chips_of_the_id_table)
{
	const struct {
		const char *type;
		loff_t size;
		bool writable;
		std::vector<unsigned> dummies;
		const char *first_read; // a read of 1 byte at 4
	} cases[] = {
		{"24c00", 16, true, {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57}, "50 @4 r1"},
		{"24c01", 128, true, {}, "50 @4 r1"},
		{"spd", 256, false, {}, "50 @4 r1"},
		{"24c08", 1024, true, {0x51, 0x52, 0x53}, "50 @4 r1"},
		{"24c16", 2048, true, {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57}, "50 @4 r1"},
		{"24c32", 4096, true, {}, "50 @4 r1"},
		{"24c512", 65536, true, {}, "50 @4 r1"},
		{"24c1024", 131072, true, {0x51}, "50 @4 r1"},
	};
	for (const auto &c : cases) {
		bus_ = {};
		bus_.add(0x50, 256, c.size > 2048 ? 2 : 1);
		vexmoor::i2c_adapter *fresh = adap_;
		vexmoor::i2c_client *client = add_client(c.type, 0x50, nullptr);
		ASSERT_NE(client, nullptr) << c.type;
		EXPECT_EQ(client->dev.driver ? std::string(client->dev.driver->name) : "", "at24") << c.type;
		vexmoor::cdev *cd = cdev_of(client);
		ASSERT_NE(cd, nullptr) << c.type;
		EXPECT_EQ(cd->size, c.size) << c.type;
		EXPECT_EQ(cd->dev, &client->dev);
		EXPECT_EQ(cd->ops->write != nullptr, c.writable) << c.type;
		EXPECT_NE(cd->ops->lseek, nullptr);
		EXPECT_EQ(dummies_of(fresh), c.dummies) << c.type;
		u8 b;
		EXPECT_EQ(vexmoor::cdev_read(cd, &b, 1, 4, 0), 1) << c.type;
		EXPECT_EQ(bus_.log, std::vector<std::string>{c.first_read}) << c.type;
		if (c.writable) {
			// Page size 1: one byte a transfer.
			bus_.log.clear();
			u8 w[2] = {1, 2};
			EXPECT_EQ(vexmoor::cdev_write(cd, w, 2, 6, 0), 2);
			EXPECT_EQ(bus_.log.size(), 2u) << c.type;
		}
		test::remove_eeprom_cdevs();
		// Each chip gets an adapter of its own, for its placeholders.
		adap_ = static_cast<vexmoor::i2c_adapter *>(vexmoor::xzalloc(sizeof(vexmoor::i2c_adapter)));
		adap_->nr = -1;
		adap_->master_xfer = fake_xfer;
		adap_->algo_data = &bus_;
		ASSERT_EQ(vexmoor::i2c_add_numbered_adapter(adap_), 0);
		fresh->algo_data = &gone_;
	}
}

TEST_F(eeprom_at24, descriptions_that_do_not_make_a_chip)
{
	// The driver's own name has no id-table entry, so no description.
	vexmoor::i2c_client *c = add_client("at24", 0x50, nullptr);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->dev.driver, nullptr);
	EXPECT_NE(test::captured().find("probe failed: No such device"), std::string::npos) << test::captured();
	EXPECT_EQ(cdev_of(c), nullptr);

	test::capture_start();
	c = add_client("at24", 0x50, test::keep(vexmoor::at24_platform_data{256, 0, 0}));
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->dev.driver, nullptr);
	std::string name = vexmoor::dev_name(&c->dev);
	EXPECT_EQ(test::captured().substr(0, test::captured().find('\n') + 1),
		  "at24 " + name + ": page_size must not be 0!\n");
	EXPECT_EQ(cdev_of(c), nullptr);

	// Odd sizes are only remarked on.
	test::capture_start();
	c = add_client("at24", 0x52, test::keep(vexmoor::at24_platform_data{300, 3, 0}));
	ASSERT_NE(c, nullptr);
	name = vexmoor::dev_name(&c->dev);
	EXPECT_EQ(test::captured(), "at24 " + name + ": byte_len looks suspicious (no power of 2)!\n" +
					    "at24 " + name + ": page_size looks suspicious (no power of 2)!\n");
	vexmoor::cdev *cd = cdev_of(c);
	ASSERT_NE(cd, nullptr);
	EXPECT_EQ(cd->size, 300);
	EXPECT_EQ(dummies_of(adap_), std::vector<unsigned>{0x53}) << "300 bytes take two addresses";
}

TEST_F(eeprom_at24, two_chip_types_share_a_number_and_the_second_has_no_device_file)
{
	// Types no other test uses, so that both are the first of their kind.
	bus_.add(0x50, 16384, 2);
	bus_.add(0x51, 32768, 2);
	vexmoor::i2c_client *a = add_client("24c128", 0x50, nullptr);
	vexmoor::i2c_client *b = add_client("24c256", 0x51, nullptr);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	ASSERT_EQ(a->dev.id, b->dev.id);
	EXPECT_NE(b->dev.driver, nullptr) << "the chip is bound all the same";
	vexmoor::cdev *cd = cdev_of(a);
	ASSERT_NE(cd, nullptr);
	EXPECT_EQ(cd->dev, &a->dev) << "the second chip took the first one's name";
	EXPECT_EQ(cd->size, 16384);
}

} // namespace
