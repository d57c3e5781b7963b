// The I2C core: the bus "i2c", the registry of numbered adapters, the board
// infos declared per bus number and the clients made from them, and the
// transfer with its retry of a busy bus.

#include "clock.h"
#include "errno.h"
#include "i2c/i2c.h"
#include "init.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

constinit static intrusive_list<&i2c_adapter::list> i2c_adapter_list;
constinit static intrusive_list<&boardinfo::list> i2c_board_list;

// A transfer that reports -EAGAIN is run again, within these limits.
constexpr int I2C_XFER_CALLS = 3;
constexpr u64 I2C_XFER_RETRY_NS = 500 * MSECOND;

// Clients are matched, probed and removed as platform devices are.
constinit static bus_type i2c_bus = {
	.name = "i2c",
	.match = platform_match,
	.probe = platform_probe,
	.remove = platform_remove,
};

int i2c_bus_init()
{
	return bus_register(&i2c_bus);
}
pure_initcall(i2c_bus_init);

int i2c_driver_register(driver_d *drv)
{
	drv->bus = &i2c_bus;
	return register_driver(drv);
}

bool is_i2c_client(const device_d *dev)
{
	return dev->bus == &i2c_bus;
}

const boardinfo *i2c_boardinfo_for_bus(int bus_num)
{
	for (const boardinfo &bi : i2c_board_list)
		if (static_cast<int>(bi.bus_num) == bus_num)
			return &bi;
	return nullptr;
}

int i2c_register_board_info(int bus_num, const i2c_board_info *info, unsigned int n)
{
	size_t size;
	if (__builtin_mul_overflow(static_cast<size_t>(n), sizeof(*info), &size) ||
	    __builtin_add_overflow(size, sizeof(boardinfo), &size))
		return -ENOMEM;
	auto *bi = static_cast<boardinfo *>(xzalloc(size));
	bi->bus_num = static_cast<unsigned int>(bus_num);
	bi->n_board_info = n;
	if (n)
		memcpy(bi->board_info, info, n * sizeof(*info));
	i2c_board_list.push_back(*bi);
	return 0;
}

i2c_adapter *i2c_get_adapter(int busnum)
{
	for (i2c_adapter &adap : i2c_adapter_list)
		if (adap.nr == busnum)
			return &adap;
	return nullptr;
}

i2c_client *i2c_new_device(i2c_adapter *adapter, const i2c_board_info *chip)
{
	auto *client = static_cast<i2c_client *>(xzalloc(sizeof(i2c_client)));
	// The type is at most I2C_NAME_SIZE - 1 characters, which always fit
	// the device's name.
	size_t len = strnlen(chip->type, sizeof(chip->type) - 1);
	memcpy(client->dev.name, chip->type, len);
	client->dev.name[len] = '\0';
	client->dev.id = DEVICE_ID_AUTO;
	client->dev.bus = &i2c_bus;
	client->dev.parent = &adapter->dev;
	client->dev.platform_data = chip->platform_data;
	client->dev.device_node = chip->of_node;
	client->dev.type_data = client;
	client->adapter = adapter;
	client->addr = chip->addr;

	if (register_device(&client->dev)) {
		free(client);
		return nullptr;
	}
	return client;
}

i2c_client *i2c_new_dummy(i2c_adapter *adapter, u16 address)
{
	i2c_board_info info = {.type = "dummy", .addr = address};
	return i2c_new_device(adapter, &info);
}

static void i2c_scan_static_board_info(i2c_adapter *adapter)
{
	for (boardinfo &bi : i2c_board_list) {
		if (static_cast<int>(bi.bus_num) != adapter->nr)
			continue;
		for (unsigned int i = 0; i < bi.n_board_info; i++)
			(void)i2c_new_device(adapter, &bi.board_info[i]);
	}
}

int i2c_add_numbered_adapter(i2c_adapter *adapter)
{
	if (adapter->nr < 0) {
		int nr = 0;
		while (i2c_get_adapter(nr))
			nr++;
		adapter->nr = nr;
	} else if (i2c_get_adapter(adapter->nr)) {
		return -EBUSY;
	}

	adapter->dev.id = adapter->nr;
	int ret = dev_set_name(&adapter->dev, "i2c");
	if (ret)
		return ret;
	ret = register_device(&adapter->dev);
	if (ret)
		return ret;

	i2c_adapter_list.push_back(*adapter);
	i2c_scan_static_board_info(adapter);
	return 0;
}

int i2c_transfer(i2c_adapter *adap, i2c_msg *msgs, int num)
{
	u64 start = get_time_ns();
	int calls = 1;
	int ret = adap->master_xfer(adap, msgs, num);
	while (ret == -EAGAIN && !is_timeout(start, I2C_XFER_RETRY_NS) && calls < I2C_XFER_CALLS) {
		ret = adap->master_xfer(adap, msgs, num);
		calls++;
	}
	return ret;
}

} // namespace vexmoor
