// The simulated SD/MMC card: identification (SD 2.0 high and standard
// capacity, SD 1.10, MMC 4.x), the data transfer states, the registers of
// each kind, and the medium in a host file read with pread and written with
// pwrite, so that what the loader writes survives a reset and a new run.

#include "sim/sdcard.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/bus.h"
#include "sim/options.h"

namespace sim {

namespace {

constexpr uint32_t OCR_BUSY = 1u << 31;
constexpr uint32_t OCR_CCS = 1u << 30;
constexpr uint32_t OCR_VOLTAGES = 0x00ff8000; // 2.7 to 3.6 V
constexpr uint32_t R1_APP_CMD = 1u << 5;
constexpr uint32_t R1_READY_FOR_DATA = 1u << 8;
// The limit max_clock() gives until the card has an address, that is in the states idle, ready and
// ident.
constexpr unsigned identification_clock_max = 400000;
constexpr uint16_t sd_rca = 0xb368;
constexpr uint64_t block_size = 512;

struct kind_name {
	sd_kind kind;
	const char *name;
};

constexpr kind_name kind_names[] = {
	{sd_kind::sdhc, "sdhc"}, {sd_kind::sdsc, "sdsc"}, {sd_kind::sd1, "sd1"},
	{sd_kind::mmc, "mmc"},   {sd_kind::wp, "wp"},     {sd_kind::stuck, "stuck"},
};

// Sets bits [low + width - 1 : low] of a 128-bit register held as four
// words, word 0 the most significant.
void put_bits(std::array<uint32_t, 4> &reg, unsigned low, unsigned width, uint64_t value)
{
	// Bit numbers run over the whole register while word 0 holds the top 32 bits, so bit 126 lands
	// in word 0 at position 30 and bit 8 in word 3 at position 8. Zero bits of value are cleared
	// as well, so a field can be put again over an older one.
	for (unsigned i = 0; i < width; i++) {
		unsigned bit = low + i;
		uint32_t &word = reg[3 - bit / 32];
		uint32_t mask = 1u << (bit % 32);
		if ((value >> i) & 1)
			word |= mask;
		else
			word &= ~mask;
	}
}

// The CRC-7 of the register's first 15 bytes, as cards put it in bits 7:1.
uint8_t crc7(const std::array<uint32_t, 4> &reg)
{
	uint8_t crc = 0;
	for (unsigned i = 0; i < 15; i++) {
		// Byte 0 is the top byte of word 0; byte 5 is word 1 shifted right by 16.
		uint8_t byte = static_cast<uint8_t>(reg[i / 4] >> (24 - 8 * (i % 4)));
		for (int b = 7; b >= 0; b--) {
			// A seven-bit shift register fed from the most significant bit: when the incoming bit
			// differs from the bit about to leave, the polynomial x^7 + x^3 + 1 is folded in,
			// whose low terms are 0x09.
			bool in = ((byte >> b) & 1) ^ ((crc >> 6) & 1);
			crc = static_cast<uint8_t>((crc << 1) & 0x7f);
			if (in)
				crc ^= 0x09;
		}
	}
	return crc;
}

// Fills the last byte with the CRC and the end bit, which is 1. It must come after the other
// fields are put, because a field changed later would leave a stale CRC. Sealing twice does no
// harm, since the CRC does not cover the byte written here.
void seal(std::array<uint32_t, 4> &reg)
{
	put_bits(reg, 0, 8, static_cast<uint64_t>(crc7(reg)) << 1 | 1);
}

// The first character takes the eight bits ending at high_bit and the others follow downwards:
// from 103, the first is in bits 103:96 and the second in 95:88. The name must have at least len
// characters.
void put_name(std::array<uint32_t, 4> &reg, unsigned high_bit, const char *name, unsigned len)
{
	for (unsigned i = 0; i < len; i++)
		put_bits(reg, high_bit - 7 - 8 * i, 8, static_cast<uint8_t>(name[i]));
}

// Standard capacity: the smallest unit (C_SIZE_MULT, READ_BL_LEN) in which
// the medium counts at most 4096 units.
void size_fields(uint64_t size, unsigned &bl_len, unsigned &mult, unsigned &c_size, uint64_t &capacity)
{
	for (bl_len = 9; bl_len <= 11; bl_len++)
		for (mult = 0; mult <= 7; mult++) {
			// A unit is 2^(bl_len + mult + 2) bytes. A 1 GiB medium first fits at bl_len 9 and
			// mult 7: units of 256 KiB, 4096 of them, so c_size is 4095. The capacity is rounded
			// down to whole units, and a remainder of the file stays out of the card's reach.
			uint64_t unit = uint64_t{1} << (bl_len + mult + 2);
			uint64_t n = size / unit;
			if (n >= 1 && n <= 4096) {
				c_size = static_cast<unsigned>(n - 1);
				capacity = n * unit;
				return;
			}
		}
	// From 4097 MiB on even the largest unit, 1 MiB, would need more than 4096 of them, so the
	// card is given the largest size these fields can express, 4 GiB.
	bl_len = 11;
	mult = 7;
	c_size = 4095;
	capacity = uint64_t{4096} << 20;
}

} // namespace

// An unknown name returns false and leaves kind as it was, so a default the caller put there
// stands.
bool sd_kind_parse(const char *name, sd_kind &kind)
{
	for (const kind_name &k : kind_names)
		if (!std::strcmp(name, k.name)) {
			kind = k.kind;
			return true;
		}
	return false;
}

const char *sd_kind_name(sd_kind kind)
{
	for (const kind_name &k : kind_names)
		if (k.kind == kind)
			return k.name;
	return "?";
}

// Builds the registers from the kind and the size of the medium. The order matters: the CSD
// branches settle capacity_, from which the sector count of EXT_CSD is then taken, and each of CID
// and CSD is sealed once its fields are in. The card takes over fd.
sdcard::sdcard(sd_kind kind, int fd, uint64_t size) : kind_(kind), fd_(fd), size_(size)
{
	const bool mmc = kind == sd_kind::mmc;
	// High capacity sets CCS in the OCR, and with it block instead of byte addresses in the read
	// and write commands. An MMC of exactly 2 GiB still counts as standard capacity.
	const bool high = kind == sd_kind::sdhc || kind == sd_kind::wp || kind == sd_kind::stuck ||
			  (mmc && size > (uint64_t{2} << 30));
	if (kind == sd_kind::stuck)
		powerup_polls = ~0u;
	write_protected = kind == sd_kind::wp;
	hs_supported = kind != sd_kind::sd1;

	// The power-up bit is left out here; power_up_poll() adds it to the answer once the card is
	// ready.
	ocr = OCR_VOLTAGES | (high ? OCR_CCS : 0);

	if (mmc) {
		// MID, CBX 1 (BGA), OID, six name characters, revision, serial,
		// date (month, years since 1997).
		put_bits(cid, 120, 8, 0x15);
		put_bits(cid, 112, 2, 1);
		put_bits(cid, 104, 8, 0x56);
		put_name(cid, 103, "VXMMC4", 6);
		put_bits(cid, 48, 8, 0x21);
		put_bits(cid, 16, 32, 0x1234abcd);
		put_bits(cid, 8, 8, 0x9c); // September, 1997 + 12
	} else {
		const char *name = kind == sd_kind::sdsc ? "SIMSC" : kind == sd_kind::sd1 ? "SIMV1" : "SIMHC";
		put_bits(cid, 120, 8, 0x5a);
		put_bits(cid, 104, 16, 0x5658); // "VX"
		put_name(cid, 103, name, 5);
		put_bits(cid, 56, 8, 0x13);     // revision 1.3
		put_bits(cid, 24, 32, 0x0badcafe);
		put_bits(cid, 8, 12, 26 << 4 | 11); // November 2026
	}
	seal(cid);

	unsigned bl_len = 9, mult = 0, c_size = 0;
	if (is_sd() && high) {
		// This CSD layout counts units of 512 KiB and stores the count less one: a 4 GiB image has
		// 8192 units and stores 8191. The field has 22 bits, which caps the card at 2 TiB, and a
		// tail shorter than one unit is not part of the capacity.
		uint64_t units = size / (512 * 1024);
		if (units > (1u << 22))
			units = 1u << 22;
		capacity_ = units * 512 * 1024;
		put_bits(csd, 126, 2, 1);
		put_bits(csd, 48, 22, units ? units - 1 : 0);
	} else if (mmc && high) {
		// The sector count of EXT_CSD gives the size, in 512-byte blocks.
		c_size = 0xfff;
		mult = 7;
		put_bits(csd, 126, 2, 3);
		put_bits(csd, 62, 12, c_size);
		put_bits(csd, 47, 3, mult);
		put_bits(csd, 50, 12, 0xfff);
	} else {
		size_fields(size, bl_len, mult, c_size, capacity_);
		put_bits(csd, 126, 2, mmc ? 3 : 0);
		put_bits(csd, 62, 12, c_size);
		put_bits(csd, 47, 3, mult);
		put_bits(csd, 50, 12, 0xfff); // VDD currents
	}
	if (mmc) {
		put_bits(csd, 122, 4, 4); // SPEC_VERS 4.x
		if (high) {
			// The sector count in EXT_CSD has 32 bits, so the capacity is cut to whole blocks and
			// to at most 0xffffffff of them.
			capacity_ = size / block_size * block_size;
			if (capacity_ > (uint64_t{0xffffffff} * block_size))
				capacity_ = uint64_t{0xffffffff} * block_size;
		}
	}
	put_bits(csd, 112, 8, 0x0e);                    // TAAC
	put_bits(csd, 96, 8, 0x32);                     // TRAN_SPEED: 25 MHz
	put_bits(csd, 84, 12, 0x5b5);                   // CCC
	put_bits(csd, 80, 4, bl_len);                   // READ_BL_LEN
	put_bits(csd, 26, 3, 2);                        // R2W_FACTOR
	put_bits(csd, 22, 4, 9);                        // WRITE_BL_LEN
	put_bits(csd, 39, 7, 0x7f);                     // SECTOR_SIZE
	put_bits(csd, 46, 1, 1);                        // ERASE_BLK_EN
	put_bits(csd, 12, 1, write_protected ? 1 : 0);  // TMP_WRITE_PROTECT
	seal(csd);

	// SCR: structure 0, SD_SPEC (2 for 2.0, 1 for 1.10), bus widths 1 and 4.
	scr = {static_cast<uint8_t>(kind == sd_kind::sd1 ? 0x01 : 0x02), 0x05, 0, 0, 0, 0, 0, 0};
	if (kind != sd_kind::sd1)
		scr[1] = 0x35; // security 3, bus widths 1 and 4

	if (mmc) {
		// A count of 0 tells the host to take the size from the CSD, as it must for a
		// byte-addressed MMC. The four bytes at 212 hold the count with the lowest byte first.
		uint64_t sectors = high ? capacity_ / block_size : 0;
		ext_csd[160] = 0x03;
		ext_csd[181] = 0x00;
		ext_csd[192] = 5;     // EXT_CSD_REV
		ext_csd[194] = 2;     // CSD_STRUCTURE
		// max_clock() tests bit 1 of this byte before it allows 52 MHz.
		ext_csd[196] = 0x03;  // CARD_TYPE: 26 and 52 MHz
		for (unsigned i = 0; i < 4; i++)
			ext_csd[212 + i] = static_cast<uint8_t>(sectors >> (8 * i));
		ext_csd[217] = 0x11;
		ext_csd[221] = 0x01;
		ext_csd[223] = 0x02;
		ext_csd[224] = 0x01;
		ext_csd[229] = 0x10;
		ext_csd[230] = 0x20;
		ext_csd[231] = 0x30;
		ext_csd[232] = 0x01;
	}
	// The constructor may have changed powerup_polls for a stuck card, so the copy is made last. A
	// later change of powerup_polls takes effect at the next CMD0, which copies it again.
	polls_left_ = powerup_polls;
}

// The card owns its descriptor from construction on, so whoever passes one to make_sdcard() must
// not close it too.
sdcard::~sdcard()
{
	if (fd_ >= 0)
		close(fd_);
}

std::unique_ptr<sdcard> make_sdcard(sd_kind kind, int fd, uint64_t size)
{
	return std::unique_ptr<sdcard>(new sdcard(kind, fd, size));
}

std::unique_ptr<sdcard> make_sdcard(const char *path, sd_kind kind, std::string &error)
{
	int fd = ::open(path, O_RDWR | O_CLOEXEC);
	// A write-protected card can live in a file that may only be read, because start_block_data()
	// refuses its write commands. The other kinds need the file open for writing and fail here.
	if (fd < 0 && (errno == EACCES || errno == EROFS) && kind == sd_kind::wp)
		fd = ::open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		error = std::string("cannot open the card image ") + path + ": " + std::strerror(errno);
		return nullptr;
	}
	struct stat st;
	// 512 KiB is one capacity unit of a high-capacity SD card, so an image that passes has at
	// least one unit. The descriptor has no owner yet and has to be closed by hand.
	if (fstat(fd, &st) < 0 || st.st_size < static_cast<off_t>(512 * 1024)) {
		close(fd);
		error = std::string("the card image ") + path + " is smaller than 512 KiB";
		return nullptr;
	}
	return make_sdcard(kind, fd, static_cast<uint64_t>(st.st_size));
}

const char *sdcard::state_name() const
{
	static const char *const names[] = {"idle", "ready", "ident", "stby", "tran", "data", "rcv",
					    "inactive"};
	// The names stand in the order of the state values, which r1() also sends to the host; tran is
	// 4. A new state needs its name at the matching place.
	return names[static_cast<int>(state_)];
}

void sdcard::protocol_error(const std::string &what)
{
	// The counter takes in all errors, while the log stops at 1000 entries so that a driver stuck
	// in a loop cannot fill the memory.
	stats_->protocol_errors++;
	if (echo_errors)
		std::fprintf(stderr, "vexmoor-sim: sd: %s\n", what.c_str());
	if (log_.size() < 1000)
		log_.push_back(what);
}

// Records a protocol error and returns an empty response, which stands for a card that does not
// answer. Handlers can therefore return its result directly. Text beyond 255 characters is cut
// off.
sd_response sdcard::fail(const char *fmt, ...)
{
	char text[256];
	va_list args;
	va_start(args, fmt);
	std::vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	protocol_error(text);
	return sd_response{};
}

bool sdcard::block_addressing() const
{
	return ocr & OCR_CCS;
}

uint64_t sdcard::max_clock() const
{
	// The comparison relies on idle, ready and ident being the first three states.
	if (state_ <= state::ident)
		return identification_clock_max;
	if (is_sd())
		return high_speed_ ? 50000000 : 25000000;
	// Byte 185 is the high-speed switch the host sets with CMD6; until then an MMC stays at 26
	// MHz.
	if (!ext_csd[185])
		return 26000000;
	return (ext_csd[196] & 2) ? 52000000 : 26000000;
}

// An operating-conditions poll: busy (the voltage window only) while the
// card is still powering up, then ready with the power-up bit.
sd_response sdcard::power_up_poll(sd_response r, uint32_t ocr)
{
	// With polls_left_ at 2, two polls are answered busy and the third finds the card ready. A
	// busy answer also leaves CCS out, so the host learns the addressing from the final answer
	// alone.
	if (polls_left_) {
		if (polls_left_ != ~0u)
			polls_left_--;
		r.words[0] = ocr & OCR_VOLTAGES;
		return r;
	}
	state_ = state::ready;
	r.words[0] = ocr | OCR_BUSY;
	return r;
}

// The card status, with the state in bits 12:9: in tran, 4 << 9 with READY_FOR_DATA gives 0x900,
// and 0x920 for CMD55.
sd_response sdcard::r1(unsigned index)
{
	sd_response r;
	r.kind = sd_response::r48;
	r.words[0] = static_cast<uint32_t>(state_) << 9 | R1_READY_FOR_DATA |
		     (index == 55 ? R1_APP_CMD : 0);
	return r;
}

sd_response sdcard::r2(const std::array<uint32_t, 4> &reg)
{
	sd_response r;
	r.kind = sd_response::r136;
	for (unsigned i = 0; i < 4; i++)
		r.words[i] = reg[i];
	return r;
}

// Runs one command through the checks in order: clock, a transfer under way, an inactive card,
// then the commands both kinds share and last those of the kind. The first check that objects
// decides the response, and the card's state is then left as it was. Refused commands are counted
// too.
sd_response sdcard::command(unsigned index, uint32_t arg, uint64_t clock_hz)
{
	sd_stats &s = *stats_;
	s.commands++;
	s.per_command[index & 63]++;
	s.last_clock_hz = clock_hz;
	// The CMD55 prefix is good for one command. It is taken and cleared before the checks, so it
	// is used up even when the command that follows is refused.
	const bool app = app_cmd_;
	app_cmd_ = false;

	sd_response r;
	if (!clock_hz) {
		r = fail("CMD%u with the card clock stopped", index);
	} else if (clock_hz > max_clock() && index != 0) {
		r = fail("CMD%u at %llu Hz in state %s: the card allows %llu Hz", index,
			 static_cast<unsigned long long>(clock_hz), state_name(),
			 static_cast<unsigned long long>(max_clock()));
	} else if (state_ == state::data || state_ == state::rcv) {
		// A card that sends or takes blocks listens for the stop alone.
		if (index == 12) {
			state_ = state::tran;
			phase_ = phase::none;
			r = r1(index);
		} else {
			r = fail("CMD%u in state %s: the card expects CMD12", index, state_name());
		}
	} else if (state_ == state::inactive) {
		r = fail("CMD%u to a card made inactive by a voltage it cannot take", index);
	} else if (!common_command(index, arg, r)) {
		r = is_sd() ? sd_command(index, arg, app) : mmc_command(index, arg);
	}
	// Silence, whether from an error or by rule, does not reach the hook.
	if (r.kind != sd_response::none && response_hook)
		response_hook(index, r);
	return r;
}

// Commands both kinds answer alike: false when the kind decides.
bool sdcard::common_command(unsigned index, uint32_t arg, sd_response &r)
{
	// The shared handler runs first and the list below says whether its response counts. An empty
	// response could not tell, since CMD0 and CMD12 are handled and yet silent. The two lists must
	// agree: a case added to common_answer() but not here would act and then be handled a second
	// time by the kind.
	r = common_answer(index, arg);
	switch (index) {
	case 0:
	case 2:
	case 7:
	case 9:
	case 12:
	case 16:
	case 17:
	case 18:
	case 24:
	case 25:
		return true;
	default:
		return false;
	}
}

sd_response sdcard::common_answer(unsigned index, uint32_t arg)
{
	switch (index) {
	case 0:
		if (arg)
			return fail("CMD0 with argument 0x%08x", arg);
		// Back to the state after power-on: bus width, speed, address, block length and power-up
		// count, with the two EXT_CSD bytes CMD6 can write. The counters, the log and the medium
		// are kept. CMD0 has no response.
		state_ = state::idle;
		phase_ = phase::none;
		rca_ = 0;
		width_ = 1;
		high_speed_ = false;
		blocklen_ = 512;
		if_cond_ = false;
		polls_left_ = powerup_polls;
		ext_csd[183] = 0;
		ext_csd[185] = 0;
		return {};
	case 2:
		if (state_ != state::ready)
			return fail("CMD2 in state %s", state_name());
		state_ = state::ident;
		return r2(cid);
	case 9:
		if (state_ != state::stby)
			return fail("CMD9 in state %s", state_name());
		// The address is in the upper half of the argument; a card that is not addressed stays
		// silent.
		if (arg >> 16 != rca_)
			return fail("CMD9 for RCA 0x%04x, the card's is 0x%04x", arg >> 16, rca_);
		return r2(csd);
	case 7:
		// Selecting another address deselects this card: from tran it drops to stby, where CMD9
		// can read the CSD again.
		if (arg >> 16 != rca_) {
			if (state_ == state::tran)
				state_ = state::stby;
			return fail("CMD7 for RCA 0x%04x, the card's is 0x%04x", arg >> 16, rca_);
		}
		if (state_ != state::stby && state_ != state::tran)
			return fail("CMD7 in state %s", state_name());
		state_ = state::tran;
		return r1(index);
	case 12:
		// Nothing to stop: a card ignores it (the core sends it after any
		// failed transfer).
		return {};
	case 16:
		if (state_ != state::tran)
			return fail("CMD16 in state %s", state_name());
		// Shorter blocks are accepted from a byte-addressed card, but start_block_data() then
		// refuses to move data until the length is 512 again.
		if (!arg || arg > 512 || (block_addressing() && arg != 512))
			return fail("CMD16 with block length %u", arg);
		blocklen_ = arg;
		return r1(index);
	case 17:
	case 18:
	case 24:
	case 25:
		return start_block_data(index, arg);
	default:
		return {};
	}
}

sd_response sdcard::start_block_data(unsigned index, uint32_t arg)
{
	if (state_ != state::tran)
		return fail("CMD%u in state %s", index, state_name());
	if (blocklen_ != 512)
		return fail("CMD%u with block length %u", index, blocklen_);
	uint64_t block = arg;
	// A byte-addressed card gets 0x400 for the block that a block-addressed card calls 2. From
	// here on the position is counted in blocks for both.
	if (!block_addressing()) {
		if (arg % 512)
			return fail("CMD%u at byte address 0x%08x, not a block boundary", index, arg);
		block = arg / 512;
	}
	// Only the first block can be checked now; how many follow is known in data_begin(), which
	// checks the end.
	if (block >= capacity_ / block_size)
		return fail("CMD%u at block %llu, beyond the card's %llu", index,
			    static_cast<unsigned long long>(block),
			    static_cast<unsigned long long>(capacity_ / block_size));
	const bool write = index == 24 || index == 25;
	if (write && write_protected) {
		// The card's own rule, not a fault of the driver: counted and told
		// apart from the protocol errors.
		stats_->refused_writes++;
		std::string what = "CMD" + std::to_string(index) + " refused: the card is write-protected";
		if (echo_errors)
			std::fprintf(stderr, "vexmoor-sim: sd: %s\n", what.c_str());
		if (log_.size() < 1000)
			log_.push_back(what);
		return {};
	}
	// The command only notes the position and the kind of transfer expected. The state stays tran
	// until data_begin() or data_skipped() moves a multi-block command to data or rcv.
	data_block_ = block;
	phase_ = index == 17 ? phase::read_single : index == 18 ? phase::read_multi
		 : index == 24 ? phase::write_single : phase::write_multi;
	stats_->data_commands++;
	return r1(index);
}

sd_response sdcard::sd_command(unsigned index, uint32_t arg, bool app)
{
	// An application command without a case here falls through to the plain command of the same
	// number, as SD cards do.
	if (app) {
		switch (index) {
		case 41: {
			if (state_ != state::idle)
				return fail("ACMD41 in state %s", state_name());
			sd_response r;
			r.kind = sd_response::r48;
			r.has_crc = false;
			uint32_t window = arg & OCR_VOLTAGES;
			// A zero window is a question, not a start: the card tells its voltages and neither
			// its state nor its power-up count changes.
			if (!window) {
				r.words[0] = ocr & OCR_VOLTAGES;
				return r;
			}
			if (!(window & ocr)) {
				// From inactive there is no way back in this model, as command() refuses whatever
				// comes next, CMD0 included.
				state_ = state::inactive;
				return fail("ACMD41 with voltages 0x%08x the card cannot take", arg);
			}
			bool high = ocr & OCR_CCS;
			if (high && !(arg & OCR_CCS)) {
				// A high-capacity card stays busy for a host that does
				// not say it knows them.
				if (!hcs_warned_)
					protocol_error("ACMD41 without HCS to a high-capacity card");
				// The host repeats this poll many times, so the error is recorded once for the
				// life of the card; CMD0 does not clear the flag.
				hcs_warned_ = true;
				r.words[0] = ocr & OCR_VOLTAGES;
				return r;
			}
			if (high && !if_cond_)
				return fail("ACMD41 with HCS before CMD8");
			return power_up_poll(r, ocr);
		}
		case 51:
			if (state_ != state::tran)
				return fail("ACMD51 in state %s", state_name());
			phase_ = phase::scr;
			stats_->data_commands++;
			return r1(index);
		case 6:
			if (state_ != state::tran)
				return fail("ACMD6 in state %s", state_name());
			// Argument 0 means one data line and 2 means four, the latter if the SCR offers it.
			// data_begin() holds the host to the width set here.
			if (arg == 0)
				width_ = 1;
			else if (arg == 2 && (scr[1] & 0x04))
				width_ = 4;
			else
				return fail("ACMD6 with argument 0x%08x", arg);
			return r1(index);
		default:
			break;
		}
	}
	switch (index) {
	case 8: {
		// SD 1.x cards do not know the interface condition; a voltage
		// outside theirs gets no answer either.
		if (kind_ == sd_kind::sd1 || ((arg >> 8) & 0xf) != 1)
			return {};
		if (state_ != state::idle)
			return fail("CMD8 in state %s", state_name());
		// Remembered because a high-capacity card accepts ACMD41 only after this command. The
		// response echoes the voltage and the check pattern: 0x1aa comes back as 0x1aa.
		if_cond_ = true;
		sd_response r;
		r.kind = sd_response::r48;
		r.words[0] = arg & 0xfff;
		return r;
	}
	case 55:
		// An idle card has no address yet, so the argument is not compared in that state.
		if (state_ != state::idle && arg >> 16 != rca_)
			return fail("CMD55 for RCA 0x%04x, the card's is 0x%04x", arg >> 16, rca_);
		app_cmd_ = true;
		return r1(index);
	case 3:
		// The host may ask again in stby; it gets the same fixed address.
		if (state_ != state::ident && state_ != state::stby)
			return fail("CMD3 in state %s", state_name());
		state_ = state::stby;
		rca_ = sd_rca;
		{
			sd_response r;
			r.kind = sd_response::r48;
			r.words[0] = static_cast<uint32_t>(rca_) << 16 | 0x0500;
			return r;
		}
	case 6:
		if (state_ != state::tran)
			return fail("CMD6 in state %s", state_name());
		if ((scr[0] & 0xf) < 1)
			return fail("CMD6 to an SD 1.0 card");
		// The switch takes effect with the command itself; the data phase that follows only
		// delivers the 64 bytes prepared here.
		build_switch_status(arg);
		phase_ = phase::sd_status;
		stats_->data_commands++;
		return r1(index);
	case 1:
		// SD cards do not answer the MMC operating condition.
		return {};
	default:
		return fail("CMD%u%s not handled by an SD card in state %s", index,
			    app ? " (application)" : "", state_name());
	}
}

// The 512-bit switch status, byte i holding bits 511 - 8i down to 504 - 8i.
void sdcard::build_switch_status(uint32_t arg)
{
	// Bit 31 tells a set from a mere check, and the low four bits name the function wanted in
	// group 1. A check fills in the same status but leaves the speed alone.
	bool set = arg >> 31;
	unsigned wanted = arg & 0xf;
	auto &st = switch_status_;
	st.fill(0);
	st[1] = 0x64;                           // bits 511:496: 100 mA
	st[12] = 0x80;                          // bits 415:400: group 1 has
	st[13] = hs_supported ? 0x03 : 0x01;    // functions 15, 0 and 1
	unsigned selected = 0;
	if (wanted == 1)
		selected = hs_supported ? 1 : 0xf;
	st[16] = static_cast<uint8_t>(selected); // bits 379:376: group 1's choice
	st[17] = 0x01;                          // bits 375:368: structure version
	// Each check uses up one busy answer, so with hs_busy_answers at 2 the third check finds the
	// function free.
	if (!set && hs_busy_answers) {
		hs_busy_answers--;
		st[29] = 0x02;                  // bit 273: function 1 busy
	}
	// Raises the limit in max_clock() from 25 to 50 MHz, until CMD0.
	if (set && selected == 1)
		high_speed_ = true;
}

sd_response sdcard::mmc_command(unsigned index, uint32_t arg)
{
	switch (index) {
	case 1: {
		if (state_ != state::idle)
			return fail("CMD1 in state %s", state_name());
		sd_response r;
		r.kind = sd_response::r48;
		r.has_crc = false;
		if (!(arg & ocr & OCR_VOLTAGES)) {
			state_ = state::inactive;
			return fail("CMD1 with voltages 0x%08x the card cannot take", arg);
		}
		return power_up_poll(r, ocr);
	}
	case 3:
		if (state_ != state::ident)
			return fail("CMD3 in state %s", state_name());
		// The host gives a MultiMediaCard its address.
		rca_ = static_cast<uint16_t>(arg >> 16);
		state_ = state::stby;
		return r1(index);
	case 8:
		if (state_ == state::idle)
			return {}; // the SD interface condition: unknown to an MMC
		if (state_ != state::tran)
			return fail("CMD8 in state %s", state_name());
		phase_ = phase::ext_csd;
		stats_->data_commands++;
		return r1(index);
	case 6: {
		if (state_ != state::tran)
			return fail("CMD6 in state %s", state_name());
		// The argument packs access mode, byte index and value. 0x03b90100 writes (3) the value 1
		// to byte 185, high speed; 0x03b70200 writes 2 to byte 183, an eight-bit bus. Access modes
		// other than 3 and other bytes are refused.
		unsigned access = (arg >> 24) & 3;
		unsigned byte = (arg >> 16) & 0xff;
		unsigned value = (arg >> 8) & 0xff;
		if (access != 3)
			return fail("CMD6 with access mode %u", access);
		if (byte == 185 && value <= 1) {
			ext_csd[185] = static_cast<uint8_t>(value);
		} else if (byte == 183 && value <= 2) {
			ext_csd[183] = static_cast<uint8_t>(value);
			width_ = value == 0 ? 1 : value == 1 ? 4 : 8;
		} else {
			return fail("CMD6 writing %u to EXT_CSD byte %u", value, byte);
		}
		return r1(index);
	}
	case 55:
	case 41:
		// Unknown to a MultiMediaCard: no answer.
		return {};
	default:
		return fail("CMD%u not handled by an MMC in state %s", index, state_name());
	}
}

// Checks the host's data phase against what the last command set up: direction, block size, bus
// width and length. On true the bytes may be moved with data_read() or data_write(); on false the
// error is recorded and no data must follow.
bool sdcard::data_begin(bool read, unsigned blocksize, uint64_t bytes, unsigned width)
{
	stats_->last_width = width;
	if (phase_ == phase::none) {
		protocol_error("a data phase after a command that moves no data");
		return false;
	}
	bool card_sends = phase_ != phase::write_single && phase_ != phase::write_multi;
	// The SCR has 8 bytes, the switch status 64 and EXT_CSD 512; the block commands use the length
	// set with CMD16.
	unsigned expected = phase_ == phase::scr ? 8 : phase_ == phase::sd_status ? 64
			    : phase_ == phase::ext_csd ? 512 : blocklen_;
	const char *what = nullptr;
	// The chain stops at the first mismatch. The test for zero bytes and whole blocks comes before
	// those that count blocks, so bytes / 512 is exact there.
	if (read != card_sends)
		what = read ? "a read of data the card takes" : "a write of data the card sends";
	else if (blocksize != expected)
		what = "a block size the card does not use";
	else if (width != width_)
		what = "a bus width the card is not set to";
	else if (!bytes || bytes % blocksize)
		what = "a length that is not a whole number of blocks";
	else if ((phase_ != phase::read_multi && phase_ != phase::write_multi) && bytes != blocksize)
		what = "more than one block for a single-block command";
	else if ((phase_ == phase::read_multi || phase_ == phase::write_multi) &&
		 data_block_ + bytes / block_size > capacity_ / block_size)
		what = "blocks beyond the end of the card";
	if (what) {
		char text[200];
		std::snprintf(text, sizeof(text), "data phase of %llu bytes in blocks of %u at %u bits: %s",
			      static_cast<unsigned long long>(bytes), blocksize, width, what);
		protocol_error(text);
		// A card that sends blocks goes on waiting for the stop command.
		if (phase_ != phase::read_multi && phase_ != phase::write_multi) {
			phase_ = phase::none;
		} else {
			// phase_ is kept and the state moves on, so the card now waits for CMD12 just as after
			// a transfer that was accepted.
			state_ = phase_ == phase::read_multi ? state::data : state::rcv;
		}
		return false;
	}
	switch (phase_) {
	case phase::read_multi:
		// From now on command() accepts CMD12 alone. Single blocks and register reads stay in
		// tran, since they end by themselves.
		state_ = state::data;
		break;
	case phase::write_multi:
		state_ = state::rcv;
		break;
	default:
		break;
	}
	return true;
}

void sdcard::data_read(uint8_t *out, size_t bytes)
{
	sd_stats &s = *stats_;
	s.bytes_read += bytes;
	unsigned index = 0;
	switch (phase_) {
	case phase::scr:
		// The length is cut to the register's size so that the copy cannot run past its end.
		std::memcpy(out, scr.data(), std::min(bytes, scr.size()));
		index = 51;
		break;
	case phase::sd_status:
		std::memcpy(out, switch_status_.data(), std::min(bytes, switch_status_.size()));
		index = 6;
		break;
	case phase::ext_csd:
		std::memcpy(out, ext_csd.data(), std::min(bytes, ext_csd.size()));
		index = 8;
		break;
	default: {
		index = phase_ == phase::read_single ? 17 : 18;
		uint64_t offset = data_block_ * block_size;
		size_t done = 0;
		// pread may return fewer bytes than asked for, so the loop goes on from where it stopped.
		while (done < bytes) {
			ssize_t n = pread(fd_, out + done, bytes - done, static_cast<off_t>(offset + done));
			if (n <= 0) {
				// Beyond the end of a shorter file: erased blocks.
				std::memset(out + done, 0, bytes - done);
				break;
			}
			done += static_cast<size_t>(n);
		}
		// The position moves on, so a further data phase of the same multi-block command continues
		// behind this one.
		data_block_ += bytes / block_size;
		s.blocks_read += bytes / block_size;
		break;
	}
	}
	// A multi-block read stays open until CMD12; the others are over after one data phase, and the
	// next command finds the card in tran.
	if (phase_ != phase::read_multi) {
		phase_ = phase::none;
		state_ = state::tran;
	}
	// The hook runs last, when the buffer is filled and the card's state is settled. It gets the
	// number of the command the data belongs to.
	if (data_hook)
		data_hook(index, out, bytes);
}

void sdcard::data_write(const uint8_t *in, size_t bytes)
{
	sd_stats &s = *stats_;
	s.bytes_written += bytes;
	// Block 3 starts at byte 1536 of the image.
	uint64_t offset = data_block_ * block_size;
	size_t done = 0;
	while (done < bytes) {
		ssize_t n = pwrite(fd_, in + done, bytes - done, static_cast<off_t>(offset + done));
		if (n <= 0) {
			protocol_error(std::string("the card image cannot be written: ") + std::strerror(errno));
			break;
		}
		done += static_cast<size_t>(n);
	}
	data_block_ += bytes / block_size;
	s.blocks_written += bytes / block_size;
	// As with reads, a multi-block write keeps its phase and waits for CMD12.
	if (phase_ != phase::write_multi) {
		phase_ = phase::none;
		state_ = state::tran;
	}
}

// For a command whose data phase the host left out. With no phase pending there is nothing to
// report. A multi-block command leaves the card waiting for CMD12, while the others just drop
// their phase and the card stays in tran.
void sdcard::data_skipped()
{
	if (phase_ == phase::none)
		return;
	protocol_error("a command that moves data run without its data phase");
	if (phase_ == phase::read_multi)
		state_ = state::data;
	else if (phase_ == phase::write_multi)
		state_ = state::rcv;
	else
		phase_ = phase::none;
}

namespace {

// With --sd-stats: the counters of every board of the run, in a page shared
// with the supervisor.
constinit sd_stats *shared_stats = nullptr;

} // namespace

// Null when the options name no image, so the board runs without a card. An image that cannot be
// used ends in a fault. Without a kind in the options the card is sdhc.
std::unique_ptr<sdcard> make_board_sdcard(const options &opts)
{
	if (!opts.sd_image)
		return nullptr;
	std::string error;
	sd_kind kind = sd_kind::sdhc;
	if (opts.sd_kind)
		sd_kind_parse(opts.sd_kind, kind);
	std::unique_ptr<sdcard> card = make_sdcard(opts.sd_image, kind, error);
	if (!card)
		fault("%s", error.c_str());
	// Without the shared page the card keeps counting in the place it was built with.
	if (shared_stats)
		card->use_stats(shared_stats);
	card->echo_errors = opts.sd_stats;
	return card;
}

// Must run before the board processes are forked: an anonymous shared mapping is seen by the
// children that inherit it, and make_board_sdcard() looks at shared_stats when it builds the card.
bool sd_stats_share(std::string &error)
{
	void *page = mmap(nullptr, sizeof(sd_stats), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
			  -1, 0);
	if (page == MAP_FAILED) {
		error = std::string("cannot map the card's counters: ") + std::strerror(errno);
		return false;
	}
	// Placement new gives the counters their starting values in the page; the mapping is kept
	// until the process ends.
	shared_stats = new (page) sd_stats{};
	return true;
}

std::string sd_stats_text(const sd_stats &s)
{
	char text[512];
	// Nanoseconds are split into whole seconds and a nine-digit rest, whose leading zeros matter:
	// 1005000000 prints as 1.005000000.
	std::snprintf(text, sizeof(text),
		      "sd: %llu commands (%llu with data), %llu blocks read, %llu blocks written, "
		      "%llu refused writes, %llu protocol errors\n"
		      "sd: bus time %llu.%09llu s (data %llu.%09llu s), last clock %llu Hz, %u-bit bus\n",
		      static_cast<unsigned long long>(s.commands),
		      static_cast<unsigned long long>(s.data_commands),
		      static_cast<unsigned long long>(s.blocks_read),
		      static_cast<unsigned long long>(s.blocks_written),
		      static_cast<unsigned long long>(s.refused_writes),
		      static_cast<unsigned long long>(s.protocol_errors),
		      static_cast<unsigned long long>(s.bus_ns / 1000000000),
		      static_cast<unsigned long long>(s.bus_ns % 1000000000),
		      static_cast<unsigned long long>(s.data_ns / 1000000000),
		      static_cast<unsigned long long>(s.data_ns % 1000000000),
		      static_cast<unsigned long long>(s.last_clock_hz), s.last_width);
	return text;
}

void sd_stats_report()
{
	// Prints nothing when sd_stats_share() has not set up the page.
	if (shared_stats)
		std::fputs(sd_stats_text(*shared_stats).c_str(), stderr);
}

} // namespace sim
