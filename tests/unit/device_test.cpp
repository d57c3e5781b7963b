// The device model: naming, binding by name and id table, probe failures,
// unregistering and the shutdown order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "driver.h"
#include "errno.h"
#include "string.h"

namespace {

using namespace vexmoor;

// Shared by all tests and never reset automatically, so a test clears it just before the step
// whose order of calls it checks.
std::vector<std::string> events;

// Reads dev->driver, so the device must already point at the candidate driver when the bus probes
// it. The driver's result is passed on unchanged, which lets a failed probe reach the device
// model.
int test_bus_probe(device_d *dev)
{
	return dev->driver->probe(dev);
}
void test_bus_remove(device_d *dev)
{
	// make_driver leaves remove null by default, and such a driver can still be bound at shutdown.
	if (dev->driver->remove)
		dev->driver->remove(dev);
}
int test_bus_match(device_d *dev, driver_d *drv)
{
	// Delegates to the platform rule, so the tests exercise the real name and id table matching.
	return platform_match(dev, drv);
}

// Each test gets a bus of its own, so the global registries of earlier tests
// do not interfere.
struct test_bus {
	bus_type bus{};
	explicit test_bus(const char *name)
	{
		bus.name = name;
		bus.match = test_bus_match;
		bus.probe = test_bus_probe;
		bus.remove = test_bus_remove;
		// Registration hands out the address of the member, so a test_bus must neither move nor
		// die; the tests create it through keep(). EXPECT is used because a fatal ASSERT cannot
		// return from a constructor.
		EXPECT_EQ(bus_register(&bus), 0);
	}
};

// Records stay allocated for the whole run: the registries keep pointers
// to them, as they do on the board.
template <typename T>
T &keep(T *record)
{
	// Reachable for the leak checker: the registries point into them.
	// Never destroyed: the leak checker looks after static destructors ran.
	static auto *kept = new std::vector<void *>;
	// Each T has its own list, and the void pointers serve only to keep the records reachable;
	// nothing is ever deleted through them.
	kept->push_back(record);
	return *record;
}

// The device is only filled in, not registered. Bus and parent have to be set by the caller before
// register_device, since binding and linking happen there.
device_d &make_device(const char *name, int id)
{
	device_d *dev = &keep(new device_d{});
	EXPECT_EQ(dev_set_name(dev, name), 0);
	dev->id = id;
	return *dev;
}

// Like make_device, this does not register. An id_table, if wanted, is assigned before
// register_driver, because that call may already match waiting devices.
driver_d &make_driver(const char *name, bus_type *bus, int (*probe)(device_d *),
		      void (*remove)(device_d *) = nullptr)
{
	driver_d *drv = &keep(new driver_d{});
	drv->name = name;
	drv->bus = bus;
	drv->probe = probe;
	drv->remove = remove;
	return *drv;
}

int probe_ok(device_d *dev)
{
	events.push_back(std::string("probe ") + dev_id(dev));
	return 0;
}

int probe_fail(device_d *dev)
{
	events.push_back(std::string("fail ") + dev_id(dev));
	// This code is what appears as "No such device" in the probe failure message checked below.
	return -ENODEV;
}

void remove_log(device_d *dev)
{
	events.push_back(std::string("remove ") + dev_id(dev));
}

TEST(DeviceModel, AutoIdsTakeTheLowestFreeNumber)
{
	device_d &a = make_device("autoid", DEVICE_ID_AUTO);
	device_d &b = make_device("autoid", DEVICE_ID_AUTO);
	ASSERT_EQ(register_device(&a), 0);
	ASSERT_EQ(register_device(&b), 0);
	EXPECT_EQ(a.id, 0);
	EXPECT_EQ(b.id, 1);

	(void)unregister_device(&a);
	// Number 1 is still held by b, so a plain counter would give 2 here; the expected 0 shows that
	// gaps are searched from the bottom.
	device_d &c = make_device("autoid", DEVICE_ID_AUTO);
	ASSERT_EQ(register_device(&c), 0);
	EXPECT_EQ(c.id, 0) << "the number freed by unregistering is reused";

	(void)unregister_device(&b);
	(void)unregister_device(&c);
}

// A sole device is known by its bare name, while id 0 adds a digit. Lookup compares the full name,
// so "shared" and "shared0" do not collide.
TEST(DeviceModel, SoleAndNumberedNamesCoexist)
{
	device_d &sole = make_device("shared", DEVICE_ID_SOLE);
	device_d &zero = make_device("shared", 0);
	ASSERT_EQ(register_device(&sole), 0);
	ASSERT_EQ(register_device(&zero), 0);
	EXPECT_STREQ(dev_id(&sole), "shared");
	EXPECT_STREQ(dev_id(&zero), "shared0");
	EXPECT_EQ(get_device_by_name("shared"), &sole);
	EXPECT_EQ(get_device_by_name("shared0"), &zero);
	(void)unregister_device(&sole);
	(void)unregister_device(&zero);
	EXPECT_EQ(get_device_by_name("shared"), nullptr);
}

TEST(DeviceModel, DuplicateIsRefusedWithItsFullName)
{
	test::capture_start();
	device_d &first = make_device("dup", 3);
	device_d &second = make_device("dup", 3);
	ASSERT_EQ(register_device(&first), 0);
	EXPECT_EQ(register_device(&second), -EINVAL);
	EXPECT_NE(test::captured().find("register_device: already registered dup3\n"), std::string::npos);
	// The refused record must not have replaced the first. It never entered the registry, so only
	// the first is unregistered.
	EXPECT_EQ(get_device_by_name("dup3"), &first);
	(void)unregister_device(&first);
}

TEST(DeviceModel, NamesLongerThanTheFieldAreRefused)
{
	device_d dev{};
	// 31 characters and the closing NUL take 32 bytes, the longest name accepted; one more
	// character is refused rather than cut off.
	std::string longest(31, 'n');
	EXPECT_EQ(dev_set_name(&dev, longest.c_str()), 0);
	EXPECT_EQ(std::string(dev.name), longest);
	std::string too_long(32, 'x');
	EXPECT_EQ(dev_set_name(&dev, too_long.c_str()), -EINVAL);
	EXPECT_EQ(std::string(dev.name), longest) << "the field is left as it was";
	EXPECT_EQ(add_generic_device(too_long.c_str(), 0, nullptr, 0, 1, IORESOURCE_MEM, nullptr),
		  nullptr);
}

// A device whose registration fails (its name and id are taken) is not
// handed back as if it were there: the caller would keep a device that is
// in no list.
TEST(DeviceModel, GenericDeviceThatCannotBeRegisteredIsNone)
{
	device_d *first =
		add_generic_device("twice", 0, nullptr, 0x1000, 0x10, IORESOURCE_MEM, nullptr);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(add_generic_device("twice", 0, nullptr, 0x2000, 0x10, IORESOURCE_MEM, nullptr),
		  nullptr);
	EXPECT_EQ(get_device_by_name_id("twice", 0), first) << "the first one stays";
	// The refused call asked for 0x2000, so a start of 0x1000 shows that the existing device's
	// resource was not overwritten.
	EXPECT_EQ(dev_get_resource(first, 0)->start, 0x1000u);
	device_d *other = add_generic_device("twice", 1, nullptr, 0x2000, 0x10, IORESOURCE_MEM, nullptr);
	ASSERT_NE(other, nullptr) << "another id is another device";
	(void)unregister_device(other);
	(void)unregister_device(first);
}

TEST(DeviceModel, NameMatchWinsOverIdTable)
{
	test_bus &tb = keep(new test_bus("bus_match"));
	// The table also lists the driver's own name, with 9. If the table were consulted first,
	// by_name would get an id_entry; it must stay null. Static storage is needed because the
	// driver stays registered after the test. The null name ends the table.
	static const platform_device_id ids[] = {{"alias-a", 7}, {"matchdrv", 9}, {nullptr, 0}};
	driver_d &drv = make_driver("matchdrv", &tb.bus, probe_ok);
	drv.id_table = ids;
	EXPECT_EQ(register_driver(&drv), 0);

	device_d &by_name = make_device("matchdrv", 0);
	device_d &by_table = make_device("alias-a", 0);
	device_d &unmatched = make_device("other", 0);
	for (device_d *d : {&by_name, &by_table, &unmatched}) {
		d->bus = &tb.bus;
		ASSERT_EQ(register_device(d), 0);
	}

	EXPECT_EQ(by_name.driver, &drv);
	EXPECT_EQ(by_name.id_entry, nullptr);
	EXPECT_EQ(by_table.driver, &drv);
	ASSERT_NE(by_table.id_entry, nullptr);
	EXPECT_EQ(by_table.id_entry->driver_data, 7u);
	unsigned long data = 0;
	EXPECT_EQ(dev_get_drvdata(&by_table, &data), 0);
	EXPECT_EQ(data, 7u);
	// Driver data comes from the matched table entry, so a device bound by name has none to
	// return.
	EXPECT_EQ(dev_get_drvdata(&by_name, &data), -ENODEV);
	EXPECT_EQ(unmatched.driver, nullptr);
	EXPECT_EQ(by_name.parent, tb.bus.dev) << "a device without parent hangs below its bus";
}

TEST(DeviceModel, FailedProbeLeavesTheDeviceForTheNextDriver)
{
	test_bus &tb = keep(new test_bus("bus_fail"));
	static const platform_device_id ids[] = {{"flaky", 0}, {nullptr, 0}};
	driver_d &failing = make_driver("flaky", &tb.bus, probe_fail);
	driver_d &working = make_driver("second", &tb.bus, probe_ok);
	working.id_table = ids;
	// The order matters: the failing driver is registered first and so is tried first. The second
	// one matches only through its table, as its name differs.
	EXPECT_EQ(register_driver(&failing), 0);
	EXPECT_EQ(register_driver(&working), 0);

	events.clear();
	test::capture_start();
	device_d &dev = make_device("flaky", 0);
	dev.bus = &tb.bus;
	ASSERT_EQ(register_device(&dev), 0) << "a failing probe does not fail the registration";
	EXPECT_EQ(dev.driver, &working);
	EXPECT_EQ(events, (std::vector<std::string>{"fail flaky0", "probe flaky0"}));
	EXPECT_NE(test::captured().find("flaky0: probe failed: No such device\n"), std::string::npos);
}

TEST(DeviceModel, LateDriverBindsEveryWaitingDevice)
{
	test_bus &tb = keep(new test_bus("bus_late"));
	device_d &a = make_device("late", 0);
	device_d &b = make_device("late", 1);
	a.bus = b.bus = &tb.bus;
	EXPECT_EQ(register_device(&a), 0);
	EXPECT_EQ(register_device(&b), 0);
	// Registering without a matching driver succeeds and leaves the device unbound until
	// register_driver looks through the waiting ones.
	EXPECT_EQ(a.driver, nullptr);

	events.clear();
	driver_d &drv = make_driver("late", &tb.bus, probe_ok);
	EXPECT_EQ(register_driver(&drv), 0);
	EXPECT_EQ(a.driver, &drv);
	EXPECT_EQ(b.driver, &drv);
	EXPECT_EQ(events, (std::vector<std::string>{"probe late0", "probe late1"}));
}

TEST(DeviceModel, ShutdownRunsRemovesInReverseProbeOrder)
{
	test_bus &tb = keep(new test_bus("bus_shutdown"));
	driver_d &with_remove = make_driver("sd_a", &tb.bus, probe_ok, remove_log);
	driver_d &without_remove = make_driver("sd_b", &tb.bus, probe_ok);
	EXPECT_EQ(register_driver(&with_remove), 0);
	EXPECT_EQ(register_driver(&without_remove), 0);

	device_d &first = make_device("sd_a", 0);
	device_d &middle = make_device("sd_b", 0);
	device_d &last = make_device("sd_a", 1);
	for (device_d *d : {&first, &middle, &last}) {
		d->bus = &tb.bus;
		EXPECT_EQ(register_device(d), 0);
	}

	// Drops the three probe entries logged during registration.
	events.clear();
	devices_shutdown();
	std::vector<std::string> ours;
	// Only entries starting with "remove sd_" count, as shutdown is not limited to this test's
	// bus. Probing ran sd_a0, sd_b0, sd_a1, so removal gives sd_a1, then sd_a0; sd_b0 has no
	// remove and logs nothing.
	for (auto &e : events)
		if (e.rfind("remove sd_", 0) == 0)
			ours.push_back(e);
	EXPECT_EQ(ours, (std::vector<std::string>{"remove sd_a1", "remove sd_a0"}));
}

TEST(DeviceModel, UnregisterTakesChildrenAlong)
{
	device_d &parent = make_device("parent", 0);
	device_d &child = make_device("child", 0);
	EXPECT_EQ(register_device(&parent), 0);
	// Set before the child is registered, since registration puts it on the parent's list. The
	// parent is already registered by then.
	child.parent = &parent;
	EXPECT_EQ(register_device(&child), 0);
	EXPECT_EQ(parent.children.first(), &child);
	(void)unregister_device(&parent);
	EXPECT_EQ(get_device_by_name("parent0"), nullptr);
	EXPECT_EQ(get_device_by_name("child0"), nullptr);
}

TEST(DeviceModel, ResourcesOfOtherTypesAreSkipped)
{
	resource res[3] = {};
	res[0].start = 0x1000;
	res[0].end = 0x1fff;
	res[0].flags = 0x100; // an I/O port range
	res[1].start = 0x2000;
	res[1].end = 0x2fff;
	res[1].flags = IORESOURCE_MEM;
	res[2].start = 0x3000;
	res[2].end = 0x3fff;
	res[2].flags = IORESOURCE_MEM_RAM;
	device_d dev{};
	dev.resource = res;
	dev.num_resources = 3;
	// The index counts memory resources only, not array slots: 0 gives res[1], 1 gives res[2]
	// because RAM counts as memory too, and 2 runs past the end and gives null.
	EXPECT_EQ(dev_get_resource(&dev, 0), &res[1]);
	EXPECT_EQ(dev_get_resource(&dev, 1), &res[2]);
	EXPECT_EQ(dev_get_resource(&dev, 2), nullptr);
	EXPECT_EQ(dev_get_mem_region(&dev, 1), reinterpret_cast<void *>(0x3000));
}

TEST(DeviceModel, DuplicateBusIsRefused)
{
	keep(new test_bus("bus_twice"));
	// A different object with the same name, so the refusal rests on the name and not on the
	// address.
	bus_type *again = &keep(new bus_type{});
	again->name = "bus_twice";
	EXPECT_EQ(bus_register(again), -EEXIST);
}

TEST(DeviceModel, DevPrintfTagsWithDriverAndDevice)
{
	test_bus &tb = keep(new test_bus("bus_printf"));
	driver_d &drv = make_driver("tagdrv", &tb.bus, probe_ok);
	EXPECT_EQ(register_driver(&drv), 0);
	device_d &bound = make_device("tagdrv", 2);
	bound.bus = &tb.bus;
	EXPECT_EQ(register_device(&bound), 0);
	device_d &loose = make_device("loose", DEVICE_ID_SOLE);
	EXPECT_EQ(register_device(&loose), 0);

	// Started after the registrations, because the whole captured text is compared and must hold
	// nothing but the dev_printf output.
	test::capture_start();
	int n = dev_printf(&bound, "x=%d\n", 5);
	EXPECT_EQ(test::captured(), "tagdrv tagdrv2: x=5\n");
	// The count includes the tag: 16 characters of "tagdrv tagdrv2: " plus 4 of "x=5\n" make 20.
	EXPECT_EQ(n, static_cast<int>(vexmoor::strlen("tagdrv tagdrv2: x=5\n")));
	test::capture_start();
	dev_printf(&loose, "hi\n");
	// Without a bound driver the tag is the device name alone.
	EXPECT_EQ(test::captured(), "loose: hi\n");
	(void)unregister_device(&loose);
}

} // namespace
