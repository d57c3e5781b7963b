// The I2C parts of the loader as the start-up registers them (the bus
// "i2c", the drivers "i2c-gpio" and "at24"), and the simulated board's I2C
// bus: the pin controller, the timer as the loader's clock source, the bus
// model recording what it sees, and the board's bus 0 ("i2c-gpio" id 0 on
// lines 97 (SDA) and 96 (SCL), with a "24c02" at 0x50 declared for it).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdev.h"
#include "clock.h"
#include "console_capture.h"
#include "driver.h"
#include "fs_fixture.h"
#include "i2c/at24.h"
#include "i2c/i2c-gpio.h"
#include "i2c/i2c.h"
#include "init.h"
#include "sim/bus.h"
#include "sim/eeprom.h"
#include "sim/i2c_bus.h"
#include "sim/options.h"
#include "sim/pinctrl.h"
#include "sim/timrot.h"

extern "C" const vexmoor::initcall_t __initcall_imx28_clocksource_init1;

namespace test {

// A copy that lives as long as the process, for the platform data of
// devices, which are never removed.
template <typename T>
T *keep(const T &value)
{
	static std::vector<std::unique_ptr<T>> kept;
	kept.push_back(std::make_unique<T>(value));
	return kept.back().get();
}

// Once per process, as the start-up levels 0 and 10 do.
inline void i2c_drivers_init()
{
	static bool done = false;
	if (done)
		return;
	ASSERT_EQ(vexmoor::i2c_bus_init(), 0);
	ASSERT_EQ(vexmoor::i2c_gpio_driver_register(), 0);
	ASSERT_EQ(vexmoor::at24_init(), 0);
	done = true;
}

// The EEPROMs' character devices go when a test ends, so that other tests
// see /dev as they made it.
inline void remove_eeprom_cdevs()
{
	std::vector<vexmoor::cdev *> found;
	for (vexmoor::cdev &c : vexmoor::cdev_list)
		if (!vexmoor::strncmp(c.name, "eeprom", 6))
			found.push_back(&c);
	for (vexmoor::cdev *c : found) {
		ASSERT_EQ(vexmoor::devfs_remove(c), 0) << c->name;
	}
}

// A GPIO bus on the board's lines.
inline vexmoor::device_d *add_gpio_bus(int id, vexmoor::i2c_gpio_platform_data *pdata)
{
	auto *dev = static_cast<vexmoor::device_d *>(vexmoor::xzalloc(sizeof(vexmoor::device_d)));
	EXPECT_EQ(vexmoor::dev_set_name(dev, "i2c-gpio"), 0);
	dev->id = id;
	dev->platform_data = pdata;
	EXPECT_EQ(vexmoor::platform_device_register(dev), 0);
	return dev;
}

// What registering the board's bus printed.
inline std::string &board_bus_log()
{
	static std::string log;
	return log;
}

// The board's bus 0 and its EEPROM client, made once, before any other
// adapter can take number 0. Its probe sets the lines up in the pin
// controller: a test that has none lends one (lend_pins). Later callers get
// the EEPROM's character device back.
inline vexmoor::cdev *board_bus(bool lend_pins)
{
	static vexmoor::i2c_gpio_platform_data pdata = {
		.sda_pin = 97, .scl_pin = 96, .udelay = 5, .timeout_ms = 0};
	static const vexmoor::i2c_board_info info[] = {{.type = "24c02", .addr = 0x50}};
	static vexmoor::cdev *eeprom = nullptr;
	if (eeprom) {
		if (!vexmoor::cdev_by_name(eeprom->name)) {
			EXPECT_EQ(vexmoor::devfs_create(eeprom), 0);
		}
		return eeprom;
	}
	i2c_drivers_init();
	EXPECT_EQ(vexmoor::i2c_register_board_info(0, info, 1), 0);
	std::unique_ptr<sim::pinctrl> lent;
	if (lend_pins)
		lent = sim::make_pinctrl_model();
	capture_start();
	add_gpio_bus(0, &pdata);
	board_bus_log() = captured();
	vexmoor::i2c_adapter *adap = vexmoor::i2c_get_adapter(0);
	if (!adap)
		return nullptr;
	for (vexmoor::device_d &d : adap->dev.children)
		if (!vexmoor::strcmp(d.name, "24c02"))
			eeprom = vexmoor::cdev_by_name(("eeprom" + std::to_string(d.id)).c_str());
	return eeprom;
}

class sim_i2c : public fs_test {
protected:
	void SetUp() override
	{
		fs_test::SetUp();
		sim::set_board_options(sim::options{});
		pinctrl_ = sim::make_pinctrl_model();
		timrot_ = sim::make_timrot_model();
		ASSERT_EQ(__initcall_imx28_clocksource_init1(), 0);
		bus_ = sim::make_i2c_bus(*pinctrl_);
		bus_->record(true);
		i2c_drivers_init();
		remove_eeprom_cdevs();
		board_bus_init();
		capture_start();
	}

	void TearDown() override
	{
		remove_eeprom_cdevs();
		bus_.reset(); // before the pin controller it is wired to
		timrot_.reset();
		pinctrl_.reset();
		use_test_clock();
		fs_test::TearDown();
	}

	void board_bus_init()
	{
		eeprom_ = board_bus(false);
		ASSERT_NE(eeprom_, nullptr);
		adapter_ = vexmoor::i2c_get_adapter(0);
		client_ = vexmoor::to_i2c_client(eeprom_->dev);
	}

	// A 24C02 on the bus with these contents.
	sim::eeprom_24c02 &add_eeprom(const sim::eeprom_24c02::contents_t &contents)
	{
		chip_ = sim::make_eeprom(contents);
		bus_->attach(chip_.get());
		return *chip_;
	}

	static sim::eeprom_24c02::contents_t counting()
	{
		sim::eeprom_24c02::contents_t c;
		for (unsigned i = 0; i < c.size(); i++)
			c[i] = static_cast<uint8_t>(i * 7 + 3);
		return c;
	}

	std::unique_ptr<sim::pinctrl> pinctrl_;
	sim::model_ptr timrot_;
	std::unique_ptr<sim::i2c_bus> bus_;
	std::unique_ptr<sim::eeprom_24c02> chip_;
	vexmoor::i2c_adapter *adapter_ = nullptr;
	vexmoor::i2c_client *client_ = nullptr;
	vexmoor::cdev *eeprom_ = nullptr;
};

} // namespace test
