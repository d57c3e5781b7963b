// The serial terminal at the far end of the debug UART: keys come from the
// input, characters go to the output. On a terminal, keys arrive as typed
// and Ctrl-A x leaves the simulation; otherwise the input's bytes are typed
// one after another and the run ends when the loader waits for a key after
// the last one.

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "sim/script.h"
#include "sim/bus.h"
#include "sim/console.h"
#include "sim/time.h"

namespace sim {

namespace {

constexpr int key_escape = 0x01;    // Ctrl-A: the next key is for the simulation
constexpr int key_quit = 'x';

// Bytes of piped input are typed one every 100 ms of simulated time, or as
// soon as the loader waits for one. The loader's key reader gathers keys
// that come less than 100 us apart, and commands test for a pending key
// while they run: keys all there at once would be swallowed by both.
constexpr uint64_t piped_key_interval_ns = 100000000;

// On a terminal, output is written out when the loader waits, and while it
// is busy at least this often; input is looked at at most this often
// while the loader keeps polling.
constexpr uint64_t terminal_flush_interval_ns = 2000000;
constexpr uint64_t terminal_poll_interval_ns = 1000000;
// How long an idle wait for a key sleeps.
constexpr int terminal_idle_ms = 10;

constexpr size_t output_capacity = 64 * 1024;

} // namespace

struct terminal_state {
	int in_fd = 0;
	int out_fd = 1;
	bool interactive = false;
	bool input_ended = false;
	bool escape = false;            // Ctrl-A came, the next key decides
	int held = -1;                  // a key to hand out before reading more
	uint64_t next_key_ns = 0;       // piped input: when the next key is typed
	uint64_t last_flush_ns = 0;
	uint64_t last_poll_ns = 0;
	size_t out_len = 0;
	char out[output_capacity];
};

namespace {

// The terminal that is the console now (none: keys never come, output goes
// nowhere). Read by the crash handlers too, through console_flush_output.
constinit terminal_state *term = nullptr;

uint64_t host_ns()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// One byte of input; -1 when none is there now or the input has ended.
int read_byte()
{
	if (term->input_ended)
		return -1;
	unsigned char c;
	ssize_t n;
	do
		n = read(term->in_fd, &c, 1);
	while (n < 0 && errno == EINTR);
	if (n == 1)
		return c;
	if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
		term->input_ended = true;
	return -1;
}

bool input_ready(int timeout_ms)
{
	pollfd p = {.fd = term->in_fd, .events = POLLIN, .revents = 0};
	int n;
	do
		n = poll(&p, 1, timeout_ms);
	while (n < 0 && errno == EINTR);
	return n > 0;
}

[[noreturn]] void end_run(int status)
{
	console_flush_output();
	std::_Exit(status);
}

int piped_key()
{
	if (now_ns() < term->next_key_ns)
		return -1;
	int c = read_byte();
	if (c >= 0)
		term->next_key_ns = now_ns() + piped_key_interval_ns;
	return c;
}

int terminal_key()
{
	if (term->held >= 0) {
		int c = term->held;
		term->held = -1;
		return c;
	}
	uint64_t now = host_ns();
	if (now - term->last_poll_ns < terminal_poll_interval_ns)
		return -1;
	term->last_poll_ns = now;
	console_flush_output();

	while (input_ready(0)) {
		int c = read_byte();
		if (c < 0)
			return -1;
		if (term->escape) {
			term->escape = false;
			if (c == key_quit) {
				// Leave the loader's line and start the host's prompt on a fresh one.
				console_output_byte('\r');
				console_output_byte('\n');
				end_run(0);
			}
			if (c == key_escape)
				return c;
			// Not a command of ours: the board gets both keys.
			term->held = c;
			return key_escape;
		}
		if (c == key_escape) {
			term->escape = true;
			continue;
		}
		return c;
	}
	return -1;
}

} // namespace

terminal::terminal(int in_fd, int out_fd, bool interactive) : state_(std::make_unique<terminal_state>())
{
	state_->in_fd = in_fd;
	state_->out_fd = out_fd;
	state_->interactive = interactive;
}

terminal::~terminal()
{
	if (term == state_.get())
		term = nullptr;
}

std::unique_ptr<terminal> make_terminal(int in_fd, int out_fd, bool interactive)
{
	if (term)
		fault("console: a terminal is connected already");
	std::unique_ptr<terminal> t(new terminal(in_fd, out_fd, interactive));
	term = t->state_.get();
	return t;
}

int console_input_byte()
{
	if (script_active())
		return script_input_byte();
	if (!term)
		return -1;
	return term->interactive ? terminal_key() : piped_key();
}

bool console_input_exhausted()
{
	return !term || (term->input_ended && term->held < 0);
}

void console_output_byte(uint8_t c)
{
	if (script_active())
		return script_output_byte(c);
	if (!term)
		return;
	term->out[term->out_len++] = static_cast<char>(c);
	if (term->out_len == output_capacity)
		console_flush_output();
	else if (term->interactive)
		console_tick();
}

// Also called from the crash handlers of the board process: only write()
// and poll() here.
void console_flush_output()
{
	if (!term)
		return;
	size_t done = 0;
	while (done < term->out_len) {
		ssize_t n = write(term->out_fd, term->out + done, term->out_len - done);
		if (n > 0) {
			done += static_cast<size_t>(n);
		} else if (n < 0 && errno == EAGAIN) {
			pollfd p = {.fd = term->out_fd, .events = POLLOUT, .revents = 0};
			poll(&p, 1, -1);
		} else if (n < 0 && errno == EINTR) {
			continue;
		} else {
			break;  // the output is gone: nobody is left to read it
		}
	}
	term->out_len = 0;
}

void console_tick()
{
	if (script_active())
		return script_tick();
	if (!term || !term->interactive || !term->out_len)
		return;
	uint64_t now = host_ns();
	if (now - term->last_flush_ns >= terminal_flush_interval_ns) {
		term->last_flush_ns = now;
		console_flush_output();
	}
}

void console_idle()
{
	if (script_active())
		return script_idle();
	// Without a terminal there is no run whose input could end: the
	// loader of a test process reads its keys from consoles of its own,
	// and a wait for one of them must not end the process as a success.
	if (!term)
		return;
	if (console_input_exhausted())
		end_run(0);
	if (term->interactive) {
		console_flush_output();
		if (term->held < 0)
			input_ready(terminal_idle_ms);
		term->last_poll_ns = 0;
		return;
	}
	// The loader waits: the next key is typed now.
	time_advance_to(term->next_key_ns);
}

} // namespace sim
