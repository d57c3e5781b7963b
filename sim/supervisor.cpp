// The simulator's main process. It sets up what outlives a reset of the
// board (the SDRAM, the persistent state, the terminal's mode) and runs
// each board in a process of its own, so that a reset starts the loader
// with all its state afresh: the supervisor itself never runs loader code.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "sim/script.h"
#include "sim/sdcard.h"
#include "sim/console.h"
#include "sim/options.h"
#include "sim/sdram.h"
#include "sim/state.h"
#include "sim/supervisor.h"

namespace sim {

namespace {

// Signals that end a run from outside: passed on to the board, after which
// the supervisor restores the terminal and dies of the same signal.
constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
// Signals of a crashing board, which writes out its pending output first.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

volatile sig_atomic_t received_signal = 0;
volatile pid_t board_pid = 0;

struct terminal_mode {
	int fd = -1;
	bool raw = false;
	termios saved;
};
constinit terminal_mode terminal{};

void make_raw(int fd)
{
	if (tcgetattr(fd, &terminal.saved) < 0)
		return;
	termios raw = terminal.saved;
	// No echo, no line editing, no signals from keys, no output changes:
	// every key goes to the board, which sends CR LF itself.
	cfmakeraw(&raw);
	raw.c_cc[VMIN] = 1;
	raw.c_cc[VTIME] = 0;
	if (tcsetattr(fd, TCSANOW, &raw) < 0)
		return;
	terminal.fd = fd;
	terminal.raw = true;
}

void restore_terminal()
{
	if (!terminal.raw)
		return;
	tcsetattr(terminal.fd, TCSADRAIN, &terminal.saved);
	terminal.raw = false;
}

void on_ending_signal(int sig)
{
	received_signal = sig;
	pid_t pid = board_pid;
	if (pid > 0)
		kill(pid, sig);
}

void on_board_signal(int sig)
{
	console_flush_output();
	raise(sig);     // the handler is reset already: the default action follows
}

#if !defined(__SANITIZE_ADDRESS__)
// A memory fault at an address of the board's 32-bit space is the loader
// touching an address with nothing behind it (md 0x10000000, say): reported
// like an access no register model covers, not as a crash of the simulator.
void on_board_memory_fault(int sig, siginfo_t *info, void *)
{
	auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
	if (addr > 0xffffffffu)
		return on_board_signal(sig);
	console_flush_output();
	char msg[] = "\nvexmoor-sim: fault: access at 0x00000000: no memory there\n";
	char *digit = msg + sizeof("\nvexmoor-sim: fault: access at 0x") - 1 + 7;
	for (int i = 0; i < 8; i++, addr >>= 4)
		*digit-- = "0123456789abcdef"[addr & 0xf];
	(void)!write(2, msg, sizeof(msg) - 1);
	_exit(3);
}
#endif

void block_ending_signals(sigset_t *old)
{
	sigset_t set;
	sigemptyset(&set);
	for (int sig : ending_signals)
		sigaddset(&set, sig);
	sigprocmask(SIG_BLOCK, &set, old);
}

#if defined(__SANITIZE_ADDRESS__)
void flush_before_report()
{
	console_flush_output();
}
#endif

[[noreturn]] void run_board(void (*board)(), const sigset_t &mask)
{
	struct sigaction flush = {};
	flush.sa_handler = on_board_signal;
	flush.sa_flags = SA_RESETHAND | SA_NODEFER;
	sigemptyset(&flush.sa_mask);
	for (int sig : ending_signals)
		sigaction(sig, &flush, nullptr);
#if defined(__SANITIZE_ADDRESS__)
	// The sanitizer reports crashes itself; its report comes after the output.
	__sanitizer_set_death_callback(flush_before_report);
#else
	for (int sig : crash_signals)
		sigaction(sig, &flush, nullptr);
	struct sigaction memory_fault = {};
	memory_fault.sa_sigaction = on_board_memory_fault;
	memory_fault.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
	sigemptyset(&memory_fault.sa_mask);
	sigaction(SIGSEGV, &memory_fault, nullptr);
	sigaction(SIGBUS, &memory_fault, nullptr);
#endif
	sigprocmask(SIG_SETMASK, &mask, nullptr);

	board();
	console_flush_output();
	std::_Exit(0);
}

int board_status(int wait_status)
{
	if (WIFEXITED(wait_status))
		return WEXITSTATUS(wait_status);
	if (WIFSIGNALED(wait_status))
		return 128 + WTERMSIG(wait_status);
	return 1;
}

} // namespace

[[noreturn]] void board_reset()
{
	console_flush_output();
	std::_Exit(exit_board_reset);
}

int simulate(void (*board)())
{
	struct sigaction forward = {}, previous[std::size(ending_signals)];
	forward.sa_handler = on_ending_signal;
	sigemptyset(&forward.sa_mask);
	for (size_t i = 0; i < std::size(ending_signals); i++)
		sigaction(ending_signals[i], &forward, &previous[i]);

	if (board_options().interactive)
		make_raw(STDIN_FILENO);

	int status = 0;
	while (!received_signal) {
		// A signal between fork and the board's own handlers must not
		// reach the supervisor's handler in the board process.
		sigset_t mask;
		block_ending_signals(&mask);
		pid_t pid = fork();
		if (pid == 0)
			run_board(board, mask);
		board_pid = pid;
		sigprocmask(SIG_SETMASK, &mask, nullptr);
		if (pid < 0) {
			std::perror("vexmoor: cannot start the board");
			status = 1;
			break;
		}

		int wait_status = 0;
		pid_t waited;
		do
			waited = waitpid(pid, &wait_status, 0);
		while (waited < 0 && errno == EINTR);
		board_pid = 0;
		if (waited < 0) {
			std::perror("vexmoor: cannot wait for the board");
			status = 1;
			break;
		}
		if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == exit_board_reset) {
			persistent().resets++;
			continue;
		}
		status = board_status(wait_status);
		break;
	}

	restore_terminal();
	for (size_t i = 0; i < std::size(ending_signals); i++)
		sigaction(ending_signals[i], &previous[i], nullptr);
	if (int sig = received_signal) {
		received_signal = 0;
		std::fflush(stdout);
		signal(sig, SIG_DFL);
		raise(sig);
		status = 128 + sig;
	}
	return status;
}

int supervisor_main(int argc, char **argv, void (*board)())
{
	options opts;
	std::string message;
	switch (parse_options(argc, argv, opts, message)) {
	case 0:
		break;
	case 1:
		std::fputs(message.c_str(), stdout);
		return 0;
	default:
		std::fputs(message.c_str(), stderr);
		return 2;
	}
	opts.interactive = isatty(STDIN_FILENO);
	// The script's board options, kept for the run: options may point
	// into them.
	std::vector<std::string> board_args;
	std::unique_ptr<console_script> script;
	if (opts.script) {
		// The script is the terminal: time is simulated, whatever the
		// standard input is, and the script may name board options.
		script = make_script(opts.script, board_args, message);
		if (!script) {
			std::fprintf(stderr, "vexmoor: %s\n", message.c_str());
			return 2;
		}
		std::vector<const char *> args{argv[0]};
		for (const std::string &a : board_args)
			args.push_back(a.c_str());
		if (parse_options(static_cast<int>(args.size()), args.data(), opts, message)) {
			std::fprintf(stderr, "vexmoor: %s: board options: %s", opts.script, message.c_str());
			return 2;
		}
		opts.interactive = false;
	}
	// At a terminal a person explores: a register no model answers is no
	// reason to end the session. Runs that test stop at it.
	if (opts.unmodelled < 0)
		opts.unmodelled = opts.interactive;
	set_board_options(opts);

	std::string error;
	if (!map_sdram(opts.ram_mib, error) || !persistent_share(error) ||
	    (opts.sd_stats && !sd_stats_share(error))) {
		std::fprintf(stderr, "vexmoor: %s\n", error.c_str());
		return 1;
	}
	std::fflush(stdout);
	int status = simulate(board);
	sd_stats_report();
	if (opts.sd_stats && !opts.interactive)
		std::fprintf(stderr, "sim: simulated time %.9f s\n", static_cast<double>(persistent().sim_time_ns) / 1e9);
	return script ? script->report(status) : status;
}

} // namespace sim
