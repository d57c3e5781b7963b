// The console layer: consoles registered by serial drivers, output fanned
// out to every active console, input taken from any.
#pragma once

#include "driver.h"
#include "kfifo.h"
#include "intrusive_list.h"
#include "types.h"

namespace vexmoor {

constexpr u8 CONSOLE_CAP_STDIN = 1;
constexpr u8 CONSOLE_CAP_STDOUT = 2;
constexpr u8 CONSOLE_CAP_STDERR = 4;

struct console_device {
	device_d *dev;
	device_d class_dev;
	int (*tstc)(console_device *cdev);
	void (*putc)(console_device *cdev, char c);
	int (*getc)(console_device *cdev);
	int (*setbrg)(console_device *cdev, int baudrate);
	void (*flush)(console_device *cdev);
	list_node list; // in console_list
	u8 f_caps;
	u8 f_active;
	u32 baudrate;
};

extern intrusive_list<&console_device::list> console_list;

[[nodiscard]] int console_register(console_device *newcdev);
[[nodiscard]] int console_unregister(console_device *cdev);

// The platform's hint that the loader waits for a key and nothing has come:
// nothing on the board; the simulated board ends a run whose input is used up.
void arch_console_idle();
// The platform's hint that the loader looks for a Ctrl-C between steps of
// work: nothing on the board; on the simulated board, whose time moves as
// the loader polls, time passes, so that a loop that polls nothing else
// (a copy from /dev/zero) still sees its keys come.
void arch_console_poll();

} // namespace vexmoor
