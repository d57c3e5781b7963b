// The simulated SD or MMC card in the board's slot (sim/sdcard.cpp; the SSP
// port that drives it is sim/ssp.h). The card speaks the SD and MMC
// protocols as a card does: a state machine that answers the commands valid
// in its state and stays silent otherwise; every command that breaks the
// protocol is logged and counted, never silently taken. Its contents are a
// host file. Host code; tests drive the card through the SSP model and look
// at it here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// sdhc: SD 2.0 high capacity; sdsc: SD 2.0 standard capacity; sd1: SD 1.10
// (no interface condition, no high speed); mmc: MultiMediaCard 4.x with
// EXT_CSD; wp: an sdhc card whose write protection refuses every write;
// stuck: an sdhc card that never finishes powering up.
enum class sd_kind { sdhc, sdsc, sd1, mmc, wp, stuck };

bool sd_kind_parse(const char *name, sd_kind &kind);
const char *sd_kind_name(sd_kind kind);

struct sd_stats {
	uint64_t commands;          // every command the card saw
	uint64_t per_command[64];   // by index (application commands too)
	uint64_t data_commands;     // commands with a data phase
	uint64_t blocks_read;       // 512-byte blocks of the medium
	uint64_t blocks_written;
	uint64_t bytes_read;        // all data bytes, registers included
	uint64_t bytes_written;
	uint64_t bus_ns;            // simulated bus time: commands, responses, data
	uint64_t data_ns;           // of which data
	uint64_t protocol_errors;
	uint64_t refused_writes;    // writes a write-protected card refused
	uint64_t last_clock_hz;     // card clock of the last command
	unsigned last_width;        // data bus width of the last data phase
};

struct sd_response {
	enum { none, r48, r136 } kind = none;
	// r136: the register's bits 127..0, words[0] the most significant;
	// r48: words[0] is the card's 32-bit answer.
	uint32_t words[4] = {};
	bool has_crc = true;        // false for the OCR answer (R3)
};

struct options;
class sdcard;

// A card over the medium fd (owned) of size bytes.
std::unique_ptr<sdcard> make_sdcard(sd_kind kind, int fd, uint64_t size);
// A card over the file at path (read and written in place); null with a
// message in error when there is none or it is too small.
std::unique_ptr<sdcard> make_sdcard(const char *path, sd_kind kind, std::string &error);
// The board's card, from the options --sd and --sd-kind (null without
// --sd; a fault when the file will not do), its counters in the shared page
// of sd_stats_share and its protocol errors on standard error with
// --sd-stats.
std::unique_ptr<sdcard> make_board_sdcard(const options &opts);

class sdcard {
public:
	~sdcard();
	sdcard(const sdcard &) = delete;
	sdcard &operator=(const sdcard &) = delete;

	// The protocol as the SSP port runs it: one command at the card clock.
	sd_response command(unsigned index, uint32_t arg, uint64_t clock_hz);
	// The data phase the port runs after the command: its direction, block
	// size, total bytes and bus width must be those the card expects.
	bool data_begin(bool read, unsigned blocksize, uint64_t bytes, unsigned width);
	void data_read(uint8_t *out, size_t bytes);
	void data_write(const uint8_t *in, size_t bytes);
	// The port ran the command without the data phase it starts.
	void data_skipped();
	// The port's own finding about how it was driven.
	void protocol_error(const std::string &what);

	sd_kind kind() const { return kind_; }
	uint64_t capacity() const { return capacity_; }
	unsigned bus_width() const { return width_; }
	bool high_speed() const { return high_speed_; }
	const char *state_name() const;
	sd_stats &stats() { return *stats_; }
	// From now on the counters are kept in *shared (e.g. a page shared
	// with the supervisor), added to what it holds.
	void use_stats(sd_stats *shared) { stats_ = shared; }
	const std::vector<std::string> &protocol_log() const { return log_; }

	// The registers, for tests to look at and change before the card is
	// identified.
	std::array<uint32_t, 4> cid{};
	std::array<uint32_t, 4> csd{};
	std::array<uint8_t, 8> scr{};
	uint32_t ocr = 0;            // voltages, and CCS for high capacity
	std::array<uint8_t, 512> ext_csd{};
	// Busy answers to the operating condition command before the card is
	// ready (~0u: never ready).
	unsigned powerup_polls = 2;
	// Answers of the switch function's check with the high-speed function
	// still busy.
	unsigned hs_busy_answers = 0;
	bool hs_supported = true;
	bool write_protected = false;
	// Protocol errors are also printed on standard error as they happen.
	bool echo_errors = false;
	// Changes the card's answers: called with every response it gives and
	// with the data it sends, for tests of a driver that meets odd cards.
	std::function<void(unsigned index, sd_response &resp)> response_hook;
	std::function<void(unsigned index, uint8_t *data, size_t bytes)> data_hook;

private:
	friend std::unique_ptr<sdcard> make_sdcard(sd_kind kind, int fd, uint64_t size);
	sdcard(sd_kind kind, int fd, uint64_t size);

	enum class state { idle, ready, ident, stby, tran, data, rcv, inactive };
	enum class phase { none, scr, sd_status, ext_csd, read_single, read_multi, write_single,
			   write_multi };

	sd_response fail(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
	sd_response r1(unsigned index);
	sd_response power_up_poll(sd_response r, uint32_t ocr);
	sd_response r2(const std::array<uint32_t, 4> &reg);
	sd_response sd_command(unsigned index, uint32_t arg, bool app);
	sd_response mmc_command(unsigned index, uint32_t arg);
	bool common_command(unsigned index, uint32_t arg, sd_response &r);
	sd_response common_answer(unsigned index, uint32_t arg);
	sd_response start_block_data(unsigned index, uint32_t arg);
	void build_switch_status(uint32_t arg);
	bool is_sd() const { return kind_ != sd_kind::mmc; }
	bool block_addressing() const;
	uint64_t max_clock() const;

	sd_kind kind_;
	int fd_;
	uint64_t size_;
	uint64_t capacity_ = 0;
	state state_ = state::idle;
	phase phase_ = phase::none;
	uint64_t data_block_ = 0;   // next block of a block transfer
	bool app_cmd_ = false;
	bool if_cond_ = false;
	bool hcs_warned_ = false;
	unsigned polls_left_ = 0;
	uint16_t rca_ = 0;
	unsigned blocklen_ = 512;
	unsigned width_ = 1;
	bool high_speed_ = false;
	std::array<uint8_t, 64> switch_status_{};
	sd_stats own_stats_{};
	sd_stats *stats_ = &own_stats_;
	std::vector<std::string> log_;
};

// With --sd-stats: the counters go to a page shared with the boards that
// are forked afterwards, and sd_stats_report prints them at the end of the
// run (on standard error).
bool sd_stats_share(std::string &error);
void sd_stats_report();
std::string sd_stats_text(const sd_stats &s);

} // namespace sim
