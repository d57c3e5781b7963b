// The emulator's own options, taken out of the command line before the
// simulator's parser reads the rest (the board's options are the same for
// both builds).

#include <cstdlib>
#include <cstring>

#include "emu/emu.h"
#include "sim/options.h"

namespace emu {

using sim::parse_u32;

namespace {

// The object behind options() is main()'s non-const static, so casting const away to write to it
// is well defined.
emu_options &writable()
{
	return const_cast<emu_options &>(options());
}

// One row of the table. The setter stores the value and returns false to have it refused; a flag's
// setter gets an empty string.
struct emu_option {
	const char *name;
	const char *value;  // null: a flag
	const char *help;
	bool (*set)(const char *value);
};

constexpr emu_option table[] = {
	{"--image", "FILE", "the board image (default: build/arm/vexmoor.bin of this build)",
	 [](const char *v) { writable().image = v; return *v != 0; }},
	{"--elf", "FILE", "its ELF, for the loader's idle hint (default: the image without .bin)",
	 [](const char *v) { writable().elf = v; return *v != 0; }},
	{"--load-addr", "ADDR", "where the boot ROM puts the image (default 0x43000000)",
	 [](const char *v) { return parse_u32(v, writable().load_addr) && !(writable().load_addr & 3); }},
	{"--no-check-alignment", nullptr, "let unaligned accesses pass (by default, with the control\n"
	 "                      register's alignment checking on, one stops the run with a fault)",
	 [](const char *) { writable().check_alignment = false; return true; }},
	{"--ram-fill", "BYTE", "the SDRAM's contents at power-on (default 0)",
	 [](const char *v) {
		 uint32_t b;
		 // The value is unsigned, so this one comparison limits it to 0 to 255.
		 if (!parse_u32(v, b) || b > 255)
			 return false;
		 writable().ram_fill = static_cast<int>(b);
		 return true;
	 }},
	{"--emu-stats", nullptr, "print instructions, board and host time on standard error",
	 [](const char *) { writable().stats = true; return true; }},
	{"--kernel", nullptr, "at the jump into a kernel print the hand-off line (and write the\n"
	 "                      --handoff record), then run the kernel instead of ending",
	 [](const char *) { writable().run_kernel = true; return true; }},
	{"--uart8250", "ADDR", "a test 8250 whose transmit register at ADDR prints on the console",
	 [](const char *v) { return parse_u32(v, writable().uart8250) && writable().uart8250; }},
};

} // namespace

std::string options_help()
{
	std::string text = "\nOptions of the emulated board:\n";
	for (const emu_option &o : table)
		text += sim::option_help_line(o.name, o.value, o.help, 22);
	return text;
}

// Returns 0 to go on, with argv cut to the program name and the arguments not taken here; 1 with
// help text for standard output; 2 with an error message. For 1 and 2 argv stays as it was, though
// options met earlier are already set. argv must hold at least the program name.
int take_options(std::vector<char *> &argv, std::string &message)
{
	std::vector<char *> rest{argv[0]};
	for (size_t i = 1; i < argv.size(); i++) {
		std::string arg = argv[i];
		if (arg == "--help") {
			sim::options opts;
			// The simulator's parser is given a made-up command line so that it writes its own
			// help into message, which is then framed by the emulator's text.
			const char *help_args[] = {"vexmoor-emu", "--help"};
			sim::parse_options(2, help_args, opts, message);
			message = "vexmoor-emu runs the board image build/arm/vexmoor.bin on an emulated ARM926EJ-S\n"
				  "with the simulated board's devices.\n\n" +
				  message + options_help();
			return 1;
		}
		const emu_option *found = nullptr;
		// Without '=' find gives npos and the whole argument is the name.
		std::string name = arg.substr(0, arg.find('='));
		for (const emu_option &o : table)
			if (name == o.name)
				found = &o;
		if (!found) {
			// Unknown arguments keep their order, and judging them is left to the simulator's
			// parser.
			rest.push_back(argv[i]);
			continue;
		}
		const char *value = nullptr;
		// For --load-addr=0x43000000 the name has 11 characters, so the value starts at the 12th
		// offset. Without '=' the next argument is taken whatever it looks like: after --image,
		// even --help is a file name.
		if (found->value) {
			if (name.size() < arg.size())
				value = argv[i] + name.size() + 1;
			else if (i + 1 < argv.size())
				value = argv[++i];
			else {
				message = "vexmoor-emu: option '" + name + "' needs a value\n";
				return 2;
			}
		} else if (name.size() < arg.size()) {
			message = "vexmoor-emu: option '" + name + "' takes no value\n";
			return 2;
		}
		if (!found->set(value ? value : "")) {
			message = "vexmoor-emu: invalid value for " + name + "\n";
			return 2;
		}
	}
	// Replaced only once every argument has been accepted.
	argv = rest;
	return 0;
}

} // namespace emu
