// The simulated 24C02 identification EEPROM at 0x50 on the board's I2C bus,
// and its contents from the command line (--eeprom, --board-id,
// --no-eeprom).

#include "sim/eeprom.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "sim/bus.h"
#include "sim/options.h"
#include "sim/time.h"

namespace sim {

eeprom_24c02::eeprom_24c02(const contents_t &contents, std::string file)
	: mem_(contents), file_(std::move(file))
{
}

std::unique_ptr<eeprom_24c02> make_eeprom(const eeprom_24c02::contents_t &contents, std::string file)
{
	return std::unique_ptr<eeprom_24c02>(new eeprom_24c02(contents, std::move(file)));
}

bool eeprom_24c02::busy() const
{
	return now_ns() < busy_until_;
}

bool eeprom_24c02::on_address(uint8_t addr7, bool read)
{
	if (addr7 != bus_address || busy())
		return false;
	// A write starts with the word address; a read goes on from the
	// address counter.
	want_word_address_ = !read;
	page_dirty_ = 0;
	return true;
}

bool eeprom_24c02::on_write(uint8_t byte)
{
	if (want_word_address_) {
		want_word_address_ = false;
		pointer_ = byte;
		return true;
	}
	if (!page_dirty_) {
		page_base_ = pointer_ & ~(page_size - 1);
		std::memcpy(page_.data(), &mem_[page_base_], page_size);
	}
	unsigned index = pointer_ % page_size;
	page_[index] = byte;
	page_dirty_ |= 1u << index;
	// The counter wraps inside the page: a ninth byte lands on the first.
	pointer_ = static_cast<uint8_t>(page_base_ + (index + 1) % page_size);
	return true;
}

uint8_t eeprom_24c02::on_read()
{
	return mem_[pointer_++];
}

void eeprom_24c02::on_restart()
{
	// Only a stop starts the write cycle: data before a repeated start
	// is dropped.
	page_dirty_ = 0;
	want_word_address_ = false;
}

void eeprom_24c02::on_stop()
{
	want_word_address_ = false;
	if (!page_dirty_)
		return;
	for (unsigned i = 0; i < page_size; i++)
		if (page_dirty_ & (1u << i))
			mem_[page_base_ + i] = page_[i];
	page_dirty_ = 0;
	page_writes_++;
	busy_until_ = now_ns() + write_cycle_ns;

	if (file_.empty())
		return;
	int fd = ::open(file_.c_str(), O_WRONLY);
	if (fd < 0)
		fault("eeprom: cannot write %s: %s", file_.c_str(), std::strerror(errno));
	ssize_t n = ::pwrite(fd, mem_.data(), mem_.size(), 0);
	int err = errno;
	::close(fd);
	if (n != static_cast<ssize_t>(mem_.size()))
		fault("eeprom: cannot write %s: %s", file_.c_str(), n < 0 ? std::strerror(err) : "short write");
}

eeprom_24c02::contents_t eeprom_contents(const options &opts)
{
	eeprom_24c02::contents_t contents;
	if (!opts.eeprom) {
		contents.fill(0xff);
		contents[0] = static_cast<uint8_t>(opts.board_id < 0 ? 0 : opts.board_id);
		return contents;
	}
	int fd = ::open(opts.eeprom, O_RDONLY);
	if (fd < 0)
		fault("eeprom: cannot open %s: %s", opts.eeprom, std::strerror(errno));
	ssize_t n = ::read(fd, contents.data(), contents.size());
	char extra;
	ssize_t more = n == static_cast<ssize_t>(contents.size()) ? ::read(fd, &extra, 1) : 0;
	::close(fd);
	if (n != static_cast<ssize_t>(contents.size()) || more != 0)
		fault("eeprom: %s must hold exactly %u bytes, as a 24C02 does", opts.eeprom,
		      eeprom_24c02::size);
	return contents;
}

} // namespace sim
