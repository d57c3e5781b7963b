// The I2C protocol bit-banged over two lines: start, repeated start, stop,
// bytes with acknowledge, 7-bit and 10-bit addresses and clock stretching
// with a time limit, driven through four line operations.
#pragma once

#include "i2c/i2c.h"

namespace vexmoor {

struct i2c_algo_bit_data {
	void *data; // handed to every line operation
	void (*setsda)(void *data, int state);
	void (*setscl)(void *data, int state);
	int (*getsda)(void *data);
	int (*getscl)(void *data); // null when SCL cannot be read back
	int (*pre_xfer)(i2c_adapter *adap); // optional; negative aborts the transfer
	void (*post_xfer)(i2c_adapter *adap); // optional
	int udelay;     // microseconds: the unit of the bit timing
	int timeout_ms; // how long a slave may hold SCL low
};

// Sets retries to 3 and the bit-banging transfer, then adds the adapter
// with its number.
[[nodiscard]] int i2c_bit_add_numbered_bus(i2c_adapter *adap);

} // namespace vexmoor
