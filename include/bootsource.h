// Where the ROM booted the loader from.
#pragma once

namespace vexmoor {

// Declares the kinds of boot source and the calls that set and get a source and its instance
// number.
enum bootsource {
	BOOTSOURCE_UNKNOWN,
	BOOTSOURCE_NAND,
	BOOTSOURCE_NOR,
	BOOTSOURCE_MMC,
	BOOTSOURCE_I2C,
	BOOTSOURCE_I2C_EEPROM,
	BOOTSOURCE_SPI,
	BOOTSOURCE_SPI_EEPROM,
	BOOTSOURCE_SPI_NOR,
	BOOTSOURCE_SERIAL,
	BOOTSOURCE_ONENAND,
	BOOTSOURCE_HD,
	BOOTSOURCE_USB,
};

// Negative, so it stays distinct from instances numbered from 0.
constexpr int BOOTSOURCE_INSTANCE_UNKNOWN = -1;

void bootsource_set(bootsource src);
void bootsource_set_instance(int instance);
bootsource bootsource_get();
int bootsource_get_instance();
const char *bootsource_to_string(bootsource src);

} // namespace vexmoor
