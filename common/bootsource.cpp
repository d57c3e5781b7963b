// The medium the ROM booted from, as the SoC reported it, and the shell
// variables that publish it.

#include "bootsource.h"
#include "environment.h"
#include "init.h"
#include "stdio.h"

namespace vexmoor {

constexpr const char *bootsource_str[] = {
	"unknown", "nand", "nor", "mmc", "i2c", "i2c-eeprom", "spi",
	"spi-eeprom", "spi-nor", "serial", "onenand", "harddisk", "usb",
};

constinit static bootsource bootsource_value = BOOTSOURCE_UNKNOWN;
constinit static int bootsource_instance = BOOTSOURCE_INSTANCE_UNKNOWN;

const char *bootsource_to_string(bootsource src)
{
	auto i = static_cast<unsigned>(src);
	return i < sizeof(bootsource_str) / sizeof(bootsource_str[0]) ? bootsource_str[i]
								       : bootsource_str[0];
}

void bootsource_set(bootsource src)
{
	if (static_cast<unsigned>(src) > BOOTSOURCE_USB)
		src = BOOTSOURCE_UNKNOWN;
	bootsource_value = src;
	// A plain variable: setting it cannot fail.
	(void)setenv("bootsource", bootsource_to_string(src));
}

void bootsource_set_instance(int instance)
{
	char buf[12];

	bootsource_instance = instance;
	// A plain variable: setting it cannot fail.
	if (instance < 0) {
		(void)setenv("bootsource_instance", "unknown");
	} else {
		snprintf(buf, sizeof(buf), "%d", instance);
		(void)setenv("bootsource_instance", buf);
	}
}

bootsource bootsource_get()
{
	return bootsource_value;
}

int bootsource_get_instance()
{
	return bootsource_instance;
}

static int bootsource_init()
{
	bootsource_set(bootsource_value);
	bootsource_set_instance(bootsource_instance);
	int ret = export_var("bootsource");
	if (ret)
		return ret;
	return export_var("bootsource_instance");
}
coredevice_initcall(bootsource_init);

} // namespace vexmoor
