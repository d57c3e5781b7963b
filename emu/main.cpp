// build/emu/vexmoor-emu: the emulated VKR-20410. The simulator's supervisor
// runs each board start in a process of its own, as for build/sim/vexmoor;
// in it the register models are created, the debug UART is wired to this
// program's standard input and output, the image is put where the boot ROM
// puts it, and the ARM926 runs it.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

#include "emu/emu.h"
#include "sim/board.h"
#include "sim/console.h"
#include "sim/options.h"
#include "sim/sdram.h"
#include "sim/state.h"
#include "sim/supervisor.h"

namespace emu {

namespace {

// Points at the options object inside main(), which sets this before take_options runs: the option
// setters write through options(), and that dereferences the pointer without a check.
constinit emu_options *current = nullptr;
constinit run_counters process_counters{};
// Counting starts in this process's own memory, so counters() and instructions() work before
// counters_share() moves the pointer to the shared page.
constinit run_counters *shared_counters = &process_counters;

// The supervisor calls start_board without arguments, so main() leaves the image and the hook
// addresses here first.
constinit const std::vector<uint8_t> *board_image = nullptr;
constinit image_hooks board_hooks = {};

// The symbols of the loader's idle hint (called when it waits for a key)
// and of its jumps into a kernel or an application.
constexpr const char idle_symbol[] = "_ZN7vexmoor17arch_console_idleEv";
constexpr const char start_kernel_symbol[] = "_ZN7vexmoor17arch_start_kernelEmjjjb";
constexpr const char start_application_symbol[] = "_ZN7vexmoor22arch_start_applicationEmiPPc";

constexpr uint64_t max_image_size = 64u << 20;

// Runs as the supervisor's callback. The terminal and the board are held only by these locals, so
// they last as long as run_board and go in reverse order, the board first.
void start_board()
{
	std::unique_ptr<sim::terminal> terminal =
		sim::make_terminal(STDIN_FILENO, STDOUT_FILENO, sim::board_options().interactive);
	std::unique_ptr<sim::board> board = sim::make_board(sim::board_options());
	run_board(*board_image, board_hooks);
}

// Replaces the contents of data. An empty file counts as read; main() refuses it afterwards
// together with images that are too large.
bool read_file(const std::string &path, std::vector<uint8_t> &data, std::string &error)
{
	std::ifstream in(path, std::ios::binary);
	if (!in) {
		error = "cannot read " + path + ": " + std::strerror(errno);
		return false;
	}
	data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return true;
}

// Monotonic, so setting the host's clock during a run does not distort the difference main()
// takes.
double host_seconds()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

const emu_options &options()
{
	return *current;
}

run_counters &counters()
{
	return *shared_counters;
}

uint64_t instructions()
{
	return shared_counters->instructions;
}

// Moves the counters to a page that stays common to this process and those forked later, so that
// main() can print what a board process counted. Counts made so far are copied over. On failure
// the pointer still leads to the process's own counters.
bool counters_share(std::string &error)
{
	void *page = mmap(nullptr, sizeof(run_counters), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (page == MAP_FAILED) {
		error = std::string("cannot map the run's counters: ") + std::strerror(errno);
		return false;
	}
	shared_counters = static_cast<run_counters *>(page);
	*shared_counters = process_counters;
	return true;
}

int main(int argc, char **argv)
{
	static emu_options opts;
	opts.image = VEXMOOR_EMU_IMAGE;
	current = &opts;

	// A copy, because take_options shortens it to the arguments left for the supervisor.
	std::vector<char *> args(argv, argv + argc);
	std::string message;
	int taken = take_options(args, message);
	if (taken == 2) {
		std::fputs(message.c_str(), stderr);
		return 2;
	}
	if (taken == 1) {
		std::fputs(message.c_str(), stdout);
		return 0;
	}
	if (opts.elf.empty()) {
		opts.elf = opts.image;
		// With build/arm/vexmoor.bin the ELF becomes build/arm/vexmoor. The length test keeps the
		// subtraction from wrapping on short names, and leaves a path that is just ".bin" alone.
		if (opts.elf.size() > 4 && opts.elf.compare(opts.elf.size() - 4, 4, ".bin") == 0)
			opts.elf.resize(opts.elf.size() - 4);
	}

	static std::vector<uint8_t> image;
	std::string error;
	if (!read_file(opts.image, image, error)) {
		std::fprintf(stderr, "vexmoor-emu: %s\n", error.c_str());
		return 1;
	}
	// An image may end exactly at the end of the 128 MiB of SDRAM, but not one byte later.
	if (image.empty() || image.size() > max_image_size || opts.load_addr < sim::sdram_base ||
	    opts.load_addr + image.size() > sim::sdram_base + (128u << 20)) {
		std::fprintf(stderr, "vexmoor-emu: the image (%zu bytes) does not fit in SDRAM at 0x%08x\n",
			     image.size(), opts.load_addr);
		return 2;
	}
	board_image = &image;
	board_hooks.idle = elf_symbol(opts.elf, idle_symbol);
	board_hooks.start_kernel = elf_symbol(opts.elf, start_kernel_symbol);
	board_hooks.start_application = elf_symbol(opts.elf, start_application_symbol);
	if (!board_hooks.idle)
		std::fprintf(stderr, "vexmoor-emu: no idle hint in %s: waits for keys run in full\n", opts.elf.c_str());
	// Has to precede supervisor_main: a process forked before the page exists would count in its
	// own copy, and the statistics below would miss it.
	if (!counters_share(error)) {
		std::fprintf(stderr, "vexmoor-emu: %s\n", error.c_str());
		return 1;
	}

	double start = host_seconds();
	int status = sim::supervisor_main(static_cast<int>(args.size()), args.data(), start_board);
	double host = host_seconds() - start;
	// At 454 MHz, 908 million instructions give 2 s of the board time; skipped polls and the
	// models' waits are listed beside that share.
	if (opts.stats) {
		const run_counters &c = counters();
		double board = static_cast<double>(sim::persistent().sim_time_ns) / 1e9;
		std::fprintf(stderr,
			     "emu: %llu instructions, %llu exceptions, board time %.6f s (instructions %.6f s, "
			     "polls skipped %.6f s, models %.6f s), host time %.3f s, %.1f M instructions/s\n",
			     static_cast<unsigned long long>(c.instructions), static_cast<unsigned long long>(c.exceptions),
			     board, static_cast<double>(c.instructions) / static_cast<double>(core_hz),
			     static_cast<double>(c.skipped_ns) / 1e9, static_cast<double>(c.advanced_ns) / 1e9, host,
			     host > 0 ? static_cast<double>(c.instructions) / host / 1e6 : 0.0);
	}
	return status;
}

} // namespace emu

int main(int argc, char **argv)
{
	return emu::main(argc, argv);
}
