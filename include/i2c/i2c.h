// The I2C core: numbered bus adapters, the devices the board declares per
// bus number ahead of time, the bus "i2c" on which client devices meet
// their drivers, and the transfer entry point.
#pragma once

#include "driver.h"
#include "intrusive_list.h"
#include "types.h"

namespace vexmoor {

struct device_node;

// i2c_msg flags.
constexpr u16 I2C_M_RD = 0x0001;         // read from the device, else write
constexpr u16 I2C_M_TEN = 0x0010;        // ten-bit address
constexpr u16 I2C_M_IGNORE_NAK = 0x1000; // a missing acknowledge is not an error

struct i2c_msg {
	u8 *buf;
	u16 addr;
	u16 flags;
	u16 len;
};

struct i2c_adapter {
	device_d dev; // base name "i2c", id = nr
	int nr;       // bus number; negative: the lowest free one
	// The number of messages done, or a negative error number.
	int (*master_xfer)(i2c_adapter *adap, i2c_msg *msgs, int num);
	list_node list; // in i2c_adapter_list
	int retries; // further tries of an address that is not acknowledged
	void *algo_data;
};

struct i2c_client {
	device_d dev;
	i2c_adapter *adapter;
	u16 addr;
};

constexpr size_t I2C_NAME_SIZE = 20;

struct i2c_board_info {
	char type[I2C_NAME_SIZE]; // device base name and the name drivers match
	u16 addr;
	void *platform_data;
	device_node *of_node;
};

// One registration of board infos: the header and the copies in one block.
struct boardinfo {
	list_node list; // in i2c_board_list
	unsigned int bus_num;
	unsigned int n_board_info;
	i2c_board_info board_info[];
};

// Registers a driver of I2C clients on the bus "i2c".
int i2c_driver_register(driver_d *drv);
// Whether the device is a client on the bus "i2c".
bool is_i2c_client(const device_d *dev);
// The first board information declared for the bus numbered bus_num, or
// null.
const boardinfo *i2c_boardinfo_for_bus(int bus_num);

inline i2c_client *to_i2c_client(device_d *dev)
{
	return static_cast<i2c_client *>(dev->type_data);
}

// Start-up function of level 0: registers the bus "i2c".
[[nodiscard]] int i2c_bus_init();

// Copies n board infos for bus bus_num. Read only when an adapter of that
// number is added, so it must come first.
[[nodiscard]] int i2c_register_board_info(int bus_num, const i2c_board_info *info, unsigned int n);
// 0, -EBUSY when the number is taken, or the device registration's error.
[[nodiscard]] int i2c_add_numbered_adapter(i2c_adapter *adapter);
i2c_adapter *i2c_get_adapter(int busnum);
// Null when the device cannot be registered.
[[nodiscard]] i2c_client *i2c_new_device(i2c_adapter *adapter, const i2c_board_info *chip);
// A placeholder client of type "dummy" for a further address of a device.
[[nodiscard]] i2c_client *i2c_new_dummy(i2c_adapter *adapter, u16 address);
// Runs the messages as one transfer: the number done or a negative error
// number.
[[nodiscard]] int i2c_transfer(i2c_adapter *adap, i2c_msg *msgs, int num);

} // namespace vexmoor
