// The I2C core: adapter numbers (taken, lowest free), board infos turned
// into client devices when their adapter is added and not later, clients
// matched by the id table, placeholders that no driver takes, and the
// transfer's retry of a busy bus (-EAGAIN) within 3 calls and 500 ms.
#include <gtest/gtest.h>

#include <vector>

#include "clock.h"
#include "console_capture.h"
#include "errno.h"
#include "i2c/i2c.h"
#include "i2c_fixture.h"
#include "malloc.h"
#include "string.h"

namespace {

// Zeroed memory leaves every field but nr at zero or null, so a test sets only what it needs, such
// as master_xfer. It comes from the heap and is not freed here, because an added adapter can still
// be looked up after the test that made it has returned.
vexmoor::i2c_adapter *new_adapter(int nr)
{
	auto *adap = static_cast<vexmoor::i2c_adapter *>(vexmoor::xzalloc(sizeof(vexmoor::i2c_adapter)));
	adap->nr = nr;
	return adap;
}

bool declared(int nr)
{
	return vexmoor::i2c_boardinfo_for_bus(nr) != nullptr;
}

// A number no adapter has yet and no board info names, above those the
// other tests take.
int fresh_nr()
{
	// nr + 1 is checked too because the board info test declares devices for two neighbouring
	// buses. If that test got 40, it leaves an adapter on 40 and an info for 41, so the next
	// search passes both and goes on from 42.
	int nr = 40;
	while (vexmoor::i2c_get_adapter(nr) || declared(nr) || declared(nr + 1))
		nr++;
	return nr;
}

std::vector<vexmoor::i2c_client *> clients_of(vexmoor::i2c_adapter *adap)
{
	// Each child is converted without a check, so this fits only adapters whose children are all
	// clients. The order of the children is kept, and the board info test compares by position.
	std::vector<vexmoor::i2c_client *> clients;
	for (vexmoor::device_d &d : adap->dev.children)
		clients.push_back(vexmoor::to_i2c_client(&d));
	return clients;
}

class i2c_core : public ::testing::Test {
protected:
	void SetUp() override
	{
		test::i2c_drivers_init();
		test::board_bus(true);
		test::remove_eeprom_cdevs();
		test::capture_start();
	}
};

TEST_F(i2c_core, a_taken_number_is_refused_and_negative_asks_for_the_lowest_free)
{
	int nr = fresh_nr();
	vexmoor::i2c_adapter *a = new_adapter(nr);
	ASSERT_EQ(vexmoor::i2c_add_numbered_adapter(a), 0);
	std::string name = "i2c" + std::to_string(nr);
	EXPECT_EQ(vexmoor::dev_name(&a->dev), name);
	EXPECT_EQ(vexmoor::i2c_get_adapter(nr), a);
	EXPECT_EQ(vexmoor::get_device_by_name(name.c_str()), &a->dev);

	vexmoor::i2c_adapter *b = new_adapter(nr);
	// The refusal must leave the lookup as it was, which the next check confirms by finding the
	// first adapter under the number.
	EXPECT_EQ(vexmoor::i2c_add_numbered_adapter(b), -EBUSY);
	EXPECT_EQ(vexmoor::i2c_get_adapter(nr), a) << "the second adapter took the number";

	// The expected number is worked out just before the add, with the first adapter already
	// counted, since any adapter added in between could take it.
	int lowest = 0;
	while (vexmoor::i2c_get_adapter(lowest))
		lowest++;
	vexmoor::i2c_adapter *c = new_adapter(-1);
	ASSERT_EQ(vexmoor::i2c_add_numbered_adapter(c), 0);
	// The core writes the number it chose back over the -1, and the device id has to agree with
	// it.
	EXPECT_EQ(c->nr, lowest);
	EXPECT_EQ(c->dev.id, lowest);
	EXPECT_EQ(vexmoor::i2c_get_adapter(lowest), c);
	EXPECT_EQ(vexmoor::i2c_get_adapter(fresh_nr()), nullptr);
}

TEST_F(i2c_core, board_infos_become_clients_when_their_adapter_is_added_only)
{
	// Only the address of this variable matters: the client must carry the same pointer. It is
	// static so that the address stays valid for a client that outlives the test.
	static int pdata_a;
	const vexmoor::i2c_board_info infos[] = {
		{.type = "tst-chip-a", .addr = 0x10, .platform_data = &pdata_a},
		{.type = "tst-chip-b", .addr = 0x11},
	};
	int nr = fresh_nr();
	ASSERT_EQ(vexmoor::i2c_register_board_info(nr, infos, 2), 0);
	const vexmoor::i2c_board_info other[] = {{.type = "tst-chip-c", .addr = 0x12}};
	// This info for the neighbouring bus is in the list before the adapter is added, so a count of
	// two below shows that infos are picked by bus number.
	ASSERT_EQ(vexmoor::i2c_register_board_info(nr + 1, other, 1), 0);

	vexmoor::i2c_adapter *a = new_adapter(nr);
	ASSERT_EQ(vexmoor::i2c_add_numbered_adapter(a), 0);
	std::vector<vexmoor::i2c_client *> clients = clients_of(a);
	ASSERT_EQ(clients.size(), 2u) << "only the infos of the adapter's bus, each once";
	const struct {
		const char *name;
		vexmoor::u16 addr;
		void *pdata;
	} want[] = {{"tst-chip-a", 0x10, &pdata_a}, {"tst-chip-b", 0x11, nullptr}};
	for (size_t i = 0; i < 2; i++) {
		vexmoor::i2c_client *c = clients[i];
		EXPECT_STREQ(c->dev.name, want[i].name);
		// The client is the newest device of its name, so the next free id is one above its own: a
		// client with id 0 leaves 1 free.
		EXPECT_EQ(c->dev.id, vexmoor::get_free_deviceid(want[i].name) - 1) << "a dynamic id";
		EXPECT_EQ(c->addr, want[i].addr);
		EXPECT_EQ(c->adapter, a);
		EXPECT_EQ(c->dev.parent, &a->dev);
		EXPECT_TRUE(vexmoor::is_i2c_client(&c->dev));
		EXPECT_EQ(c->dev.platform_data, want[i].pdata);
		EXPECT_EQ(c->dev.type_data, c);
	}

	// Declared too late: the list is read only when an adapter is added.
	ASSERT_EQ(vexmoor::i2c_register_board_info(nr, other, 1), 0);
	EXPECT_EQ(clients_of(a).size(), 2u);
}

int probed;
vexmoor::device_d *probed_dev;
int tst_probe(vexmoor::device_d *dev)
{
	// The count shows that binding probes exactly once, and the saved pointer shows which device
	// was passed.
	probed++;
	probed_dev = dev;
	return 0;
}

// The entry with the null name ends the table, so new entries go before it.
constexpr vexmoor::platform_device_id tst_ids[] = {
	{.name = "tst-match-x", .driver_data = 0x1234},
	{.name = nullptr, .driver_data = 0},
};

TEST_F(i2c_core, clients_meet_drivers_by_name_or_id_table_and_placeholders_stay_unbound)
{
	static vexmoor::driver_d drv = {.name = "tst-i2c-drv", .probe = tst_probe, .id_table = tst_ids};
	// The driver is static and bus is null until it is registered, so running the test again in
	// one process does not register it twice.
	if (!drv.bus) {
		ASSERT_EQ(vexmoor::i2c_driver_register(&drv), 0);
	}

	vexmoor::i2c_adapter *a = new_adapter(-1);
	ASSERT_EQ(vexmoor::i2c_add_numbered_adapter(a), 0);
	probed = 0;
	const vexmoor::i2c_board_info x = {.type = "tst-match-x", .addr = 0x33};
	vexmoor::i2c_client *c = vexmoor::i2c_new_device(a, &x);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(probed, 1);
	EXPECT_EQ(probed_dev, &c->dev);
	EXPECT_EQ(c->dev.driver, &drv);
	ASSERT_NE(c->dev.id_entry, nullptr);
	unsigned long data = 0;
	// The driver's own name differs from the client's, so the match can only come from the id
	// table, and 0x1234 is the driver_data of the entry that matched.
	EXPECT_EQ(vexmoor::dev_get_drvdata(&c->dev, &data), 0);
	EXPECT_EQ(data, 0x1234u);

	// No driver is named "dummy" or lists it: a placeholder stays
	// unbound, as does a client whose type no driver knows.
	vexmoor::i2c_client *d = vexmoor::i2c_new_dummy(a, 0x34);
	ASSERT_NE(d, nullptr);
	EXPECT_STREQ(d->dev.name, "dummy");
	EXPECT_EQ(d->addr, 0x34);
	EXPECT_EQ(d->dev.platform_data, nullptr);
	EXPECT_EQ(d->dev.parent, &a->dev);
	EXPECT_EQ(d->dev.driver, nullptr);
	const vexmoor::i2c_board_info unknown = {.type = "tst-nobody", .addr = 0x35};
	vexmoor::i2c_client *u = vexmoor::i2c_new_device(a, &unknown);
	ASSERT_NE(u, nullptr);
	EXPECT_EQ(u->dev.driver, nullptr);
}

TEST_F(i2c_core, a_type_of_the_full_field_is_cut_to_fit)
{
	vexmoor::i2c_adapter *a = new_adapter(-1);
	ASSERT_EQ(vexmoor::i2c_add_numbered_adapter(a), 0);
	vexmoor::i2c_board_info info = {.addr = 0x40};
	vexmoor::memset(info.type, 'q', sizeof(info.type)); // no terminator
	vexmoor::i2c_client *c = vexmoor::i2c_new_device(a, &info);
	ASSERT_NE(c, nullptr);
	// The result is one character shorter than I2C_NAME_SIZE, which leaves room for the
	// terminating null that the filled field lacks.
	EXPECT_EQ(std::string(c->dev.name), std::string(vexmoor::I2C_NAME_SIZE - 1, 'q'));
}

// The transfer's retry rule, against a clock the adapter moves on.

vexmoor::u64 clock_ns;
vexmoor::u64 read_clock()
{
	return clock_ns;
}
// With mult 1 and shift 0 a cycle counts as one nanosecond, and the full mask lets the counter use
// all 64 bits, so clock_ns is the time the core sees.
vexmoor::clocksource ns_clock = {.shift = 0, .mult = 1, .read = read_clock, .cycle_last = 0, .mask = ~0ull};

std::vector<int> results;
size_t calls;
vexmoor::u64 call_cost_ns;

int scripted_xfer(vexmoor::i2c_adapter *, vexmoor::i2c_msg *, int)
{
	// The last result repeats once the list runs out, so {-EAGAIN} stands for a bus that stays
	// busy. The list must not be empty, or size() - 1 would wrap around.
	int r = results[calls < results.size() ? calls : results.size() - 1];
	calls++;
	// Time moves only here, so a transfer's elapsed time is its number of calls times the cost.
	clock_ns += call_cost_ns;
	return r;
}

TEST_F(i2c_core, a_busy_bus_is_tried_up_to_three_calls_within_half_a_second)
{
	EXPECT_EQ(vexmoor::init_clock(&ns_clock), 0);
	vexmoor::i2c_adapter *a = new_adapter(-1);
	a->master_xfer = scripted_xfer;
	ASSERT_EQ(vexmoor::i2c_add_numbered_adapter(a), 0);

	constexpr vexmoor::u64 ms = 1000000;
	// At 300 ms a call, the first ends at 300 and allows another, and the second ends at 600, past
	// the limit. At 240 ms the second ends at 480, so a third is still made, and then the call
	// limit stops it.
	const struct {
		std::vector<int> results;
		vexmoor::u64 cost_ns;
		size_t calls;
		int ret;
	} cases[] = {
		{{1}, 0, 1, 1},
		{{-EAGAIN, 2}, 0, 2, 2},
		{{-EAGAIN, -EAGAIN, 1}, 0, 3, 1},
		{{-EAGAIN}, 0, 3, -EAGAIN},          // never more than three calls
		{{-ENXIO, 1}, 0, 1, -ENXIO},         // only -EAGAIN is tried again
		{{-EAGAIN, -ENXIO}, 0, 2, -ENXIO},
		{{-EAGAIN}, 300 * ms, 2, -EAGAIN},   // the second call ends past 500 ms
		{{-EAGAIN}, 240 * ms, 3, -EAGAIN},
		{{-EAGAIN}, 600 * ms, 1, -EAGAIN},
	};
	for (const auto &c : cases) {
		// The script is reset for each case but clock_ns runs on, so the 500 ms must be measured
		// from the start of each transfer.
		results = c.results;
		calls = 0;
		call_cost_ns = c.cost_ns;
		vexmoor::u8 byte = 0;
		vexmoor::i2c_msg msg = {.buf = &byte, .addr = 0x50, .flags = 0, .len = 1};
		EXPECT_EQ(vexmoor::i2c_transfer(a, &msg, 1), c.ret) << testing::PrintToString(c.results);
		EXPECT_EQ(calls, c.calls) << testing::PrintToString(c.results) << " cost " << c.cost_ns;
	}
	// The scripted clock stands still outside scripted_xfer, so later code waiting for time to
	// pass would never finish on it.
	test::use_test_clock();
}

} // namespace
