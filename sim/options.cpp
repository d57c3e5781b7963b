// The simulated board's command line: one table of options, from which the
// parser and the help text are both made, so that a new option is one entry.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/sdcard.h"
#include "sim/options.h"

namespace sim {

// A number as people write them: decimal, 0x hexadecimal or 0 octal, all
// of the text, 32 bits at most.
bool parse_u32(const char *text, uint32_t &value)
{
	// An empty text has to be refused here, since strtoull would give 0 and leave *end at the
	// terminator, which looks like success. It would also accept a sign or a leading blank, and
	// wrap a negative number around to a large unsigned one.
	if (!*text || *text == '-' || *text == '+' || *text == ' ')
		return false;
	char *end;
	// strtoull sets errno only on failure and never clears it, so a value left by an earlier call
	// would make a good number look bad.
	errno = 0;
	unsigned long long n = std::strtoull(text, &end, 0);
	// errno catches what overflows 64 bits, *end catches trailing characters, and the comparison
	// catches the rest above 32 bits. "0xffffffff" passes and "0x100000000" does not; "08" fails
	// too, because the leading 0 selects octal and parsing stops at the 8.
	if (errno || *end || n > 0xffffffffu)
		return false;
	// Written only on success, so a refused text leaves the caller's value as it was.
	value = static_cast<uint32_t>(n);
	return true;
}

std::string option_help_line(const char *name, const char *value, const char *help,
			     size_t column)
{
	std::string left = std::string("  ") + name;
	if (value)
		left += std::string(" ") + value;
	// With column 20, "  --ram 128|256" has 15 characters and is padded to 20. A left part of 20
	// characters or more grows by one blank instead, so resize never cuts it and the help text
	// never touches it.
	left.resize(left.size() < column ? column : left.size() + 1, ' ');
	return left + help + "\n";
}

namespace {

// Initialized at compile time, so board_options() gives the defaults even to code that runs before
// main or before set_board_options().
constinit options current_options{};


bool set_ram(options &opts, const char *text)
{
	// The number is compared after parsing, so "0x80" is accepted as 128.
	uint32_t mib;
	if (!parse_u32(text, mib) || (mib != 128 && mib != 256))
		return false;
	opts.ram_mib = mib;
	return true;
}

// The setters the table shares: a 32-bit number, a text that is not
// empty (a file or directory name), and a flag, each into its field.
template <uint32_t options::*field>
bool set_u32(options &opts, const char *text)
{
	// The field is a template argument, so each table entry gets a plain function of the one type
	// that option_entry::set can hold. A refused text leaves the field's default in place.
	return parse_u32(text, opts.*field);
}

template <const char *options::*field>
bool set_text(options &opts, const char *text)
{
	if (!*text)
		return false;
	// Only the pointer is kept: the text must live as long as the options and every copy of them,
	// as the strings of argv do.
	opts.*field = text;
	return true;
}

template <bool options::*field>
bool set_flag(options &opts, const char *)
{
	opts.*field = true;
	return true;
}

// The kind is parsed only to check the text; the options keep the text itself, and whoever needs
// the kind parses it again.
bool set_sd_kind(options &opts, const char *text)
{
	sd_kind kind;
	if (!sd_kind_parse(text, kind))
		return false;
	opts.sd_kind = text;
	return true;
}

bool set_unmodelled(options &opts, const char *text)
{
	std::string mode = text;
	if (mode != "stop" && mode != "report")
		return false;
	// Stores 1 for report and 0 for stop. The field is an int so that its default of -1 can still
	// mean that the option was not given.
	opts.unmodelled = mode == "report";
	return true;
}

bool set_board_id(options &opts, const char *text)
{
	uint32_t id;
	if (!parse_u32(text, id) || id > 255)
		return false;
	// The range check above makes the cast lossless and keeps the result from being negative,
	// which would read as "not given".
	opts.board_id = static_cast<int>(id);
	return true;
}

// One option. A null value field makes it a flag, and parse_options() then never reads accepts; an
// entry that takes a value needs both accepts and set, which are used without a null check.
struct option_entry {
	const char *name;
	const char *value;          // how the help names the value; null: a flag
	const char *accepts;        // what a value may be, for an error message
	const char *help;
	// Takes the value (null for a flag); false when it is not accepted.
	// The entry without one is --help.
	bool (*set)(options &opts, const char *value);
};

// In the order of the help text.
constexpr option_entry option_table[] = {
	{.name = "--ram", .value = "128|256", .accepts = "128 or 256",
	 .help = "SDRAM fitted, in MiB (default 128)", .set = set_ram},
	{.name = "--chip-id", .value = "N", .accepts = "a 32-bit number",
	 .help = "chip id register (default 0x28000001: i.MX28 rev. 1.2)",
	 .set = set_u32<&options::chip_id>},
	{.name = "--boot-mode", .value = "N", .accepts = "a 32-bit number",
	 .help = "boot mode word in on-chip RAM (default 9: SD card)",
	 .set = set_u32<&options::boot_mode>},
	{.name = "--script", .value = "FILE", .accepts = "a file name",
	 .help = "play the console script FILE instead of reading keys",
	 .set = set_text<&options::script>},
	{.name = "--transcript", .value = "FILE", .accepts = "a file name",
	 .help = "with --script: write the console's bytes to FILE",
	 .set = set_text<&options::transcript>},
	{.name = "--sd", .value = "FILE", .accepts = "a file name",
	 .help = "an SD card whose contents are FILE (written in place)",
	 .set = set_text<&options::sd_image>},
	{.name = "--sd-kind", .value = "KIND", .accepts = "sdhc, sdsc, sd1, mmc, wp or stuck",
	 .help = "the card: sdhc (default), sdsc, sd1, mmc, wp or stuck",
	 .set = set_sd_kind},
	{.name = "--sd-stats", .value = nullptr, .accepts = nullptr,
	 .help = "print the card's counters and protocol errors",
	 .set = set_flag<&options::sd_stats>},
	{.name = "--handoff", .value = "DIR", .accepts = "a directory name",
	 .help = "at the jump into a kernel, record what it gets in DIR",
	 .set = set_text<&options::handoff_dir>},
	{.name = "--eeprom", .value = "FILE", .accepts = "a file name",
	 .help = "the I2C EEPROM's 256 bytes; writes go back to FILE",
	 .set = set_text<&options::eeprom>},
	{.name = "--board-id", .value = "N", .accepts = "a number from 0 to 255",
	 .help = "EEPROM byte 0, the rest 0xff (default 0)", .set = set_board_id},
	{.name = "--no-eeprom", .value = nullptr, .accepts = nullptr,
	 .help = "no EEPROM on the I2C bus", .set = set_flag<&options::no_eeprom>},
	{.name = "--unmodelled", .value = "MODE", .accepts = "stop or report",
	 .help = "an access no model answers: stop the run, or report it and read 0\n"
		 "                    (default: report at a terminal, else stop)",
	 .set = set_unmodelled},
	{.name = "--help", .value = nullptr, .accepts = nullptr,
	 .help = "show this help and exit", .set = nullptr},
};

// Matches the whole name, dashes included, so abbreviations are not recognized. The result points
// into the static table and stays valid.
const option_entry *find_option(const std::string &name)
{
	for (const option_entry &entry : option_table)
		if (name == entry.name)
			return &entry;
	return nullptr;
}

std::string help_text()
{
	std::string text = "Usage: vexmoor [OPTION]...\n"
			   "Runs the vexmoor boot loader on a simulated VKR-20410 board whose debug\n"
			   "UART is this program's standard input and output.\n\nOptions:\n";
	// The help texts start at column 20. The second line of the --unmodelled entry is indented by
	// hand to match, so it has to change along with this number.
	for (const option_entry &entry : option_table)
		text += option_help_line(entry.name, entry.value, entry.help, 20);
	text += "Numbers are decimal, 0x hexadecimal or 0 octal.\n\n"
		"On a terminal every key goes to the board, Ctrl-C included; Ctrl-A x leaves\n"
		"the simulation and Ctrl-A Ctrl-A sends one Ctrl-A. When the input is not a\n"
		"terminal, its bytes are typed as keys, time is simulated, and the run ends\n"
		"when the loader waits for a key after the last one. A console script\n"
		"(--script) types keys and waits for texts on the console, in simulated\n"
		"time; the run ends with status 0 when the script passes and 1 when it\n"
		"fails, with the console transcript.\n\n"
		"Exit status: 0 when the run ends, 1 when a script fails, 2 for a bad\n"
		"command line or script, 3 when the simulation stops at a fault, 4 when\n"
		"the loader hands over to a kernel or an application (go), 128+N when\n"
		"the board dies of signal N.\n";
	return text;
}

// Returns the status for a bad command line, so that parse_options() can fill the message and
// leave in one statement.
int usage_error(std::string &message, const std::string &what)
{
	message = "vexmoor: " + what + "\nTry 'vexmoor --help' for more information.\n";
	return 2;
}

} // namespace

const options &board_options()
{
	return current_options;
}

void set_board_options(const options &opts)
{
	// Copies the structure but not the texts it points to. References from board_options() stay
	// valid and see the new values.
	current_options = opts;
}

// Works from left to right on top of what opts already holds, so the caller supplies the defaults
// and a repeated option overrides the earlier one. On an error, the options before the bad one
// have already been stored.
int parse_options(int argc, const char *const argv[], options &opts, std::string &message)
{
	for (int i = 1; i < argc; i++) {
		std::string arg = argv[i];
		if (arg.compare(0, 2, "--") != 0)
			return usage_error(message, "unexpected argument '" + arg + "'");

		std::string name = arg;
		const char *value = nullptr;
		size_t eq = arg.find('=');
		if (eq != std::string::npos) {
			name = arg.substr(0, eq);
			// Only the first '=' separates, so "--script=a=b" gives the value "a=b". The pointer
			// goes into argv and not into arg, which is gone after this round of the loop while
			// the setters keep the pointer. "--script=" gives an empty text, not null, and is left
			// for the setter to refuse.
			value = argv[i] + eq + 1;
		}

		const option_entry *entry = find_option(name);
		if (!entry)
			return usage_error(message, "unknown option '" + name + "'");
		if (!entry->value) {
			if (value)
				return usage_error(message, "option '" + name + "' takes no value");
			// A flag without a setter is --help. It ends the parsing at once: a mistake before it
			// has already been reported, and whatever follows it is not looked at.
			if (!entry->set) {
				message = help_text();
				return 1;
			}
			entry->set(opts, nullptr);
			continue;
		}
		if (!value) {
			if (i + 1 >= argc)
				return usage_error(message, "option '" + name + "' needs a value");
			// The next argument is taken whatever it looks like: "--script --sd" makes "--sd" the
			// file name. Advancing i keeps the loop from reading it again as an option.
			value = argv[++i];
		}
		if (!entry->set(opts, value))
			return usage_error(message, "invalid value '" + std::string(value) + "' for " + name +
							    ": " + entry->accepts + " expected");
	}
	// Checked after the loop so that the order of the two options does not matter. The default of
	// -1 keeps an absent --board-id from counting, while an explicit 0 does count.
	if (opts.eeprom && opts.board_id >= 0)
		return usage_error(message, "--eeprom and --board-id both give the EEPROM's contents");
	return 0;
}

} // namespace sim
