// The serial terminal at the far end of the debug UART (sim/console.cpp):
// the keys the UART model takes and the bytes it sends, and the loader's
// hints that it waits, reached without a handle (the loader's hooks and
// the board process's crash handlers use them too). A console script
// (sim/script.h), when one is loaded, takes the terminal's place.
#pragma once

#include <cstdint>
#include <memory>

namespace sim {

class terminal;
struct terminal_state;

// The terminal with keys from in_fd and output to out_fd, interactive when
// in_fd is a terminal. From its making to its end it is the console that
// the calls below reach; one at a time (a second one is a fault). What it
// has not written out when it goes is dropped.
std::unique_ptr<terminal> make_terminal(int in_fd, int out_fd, bool interactive);

class terminal {
public:
	~terminal();
	terminal(const terminal &) = delete;
	terminal &operator=(const terminal &) = delete;

private:
	friend std::unique_ptr<terminal> make_terminal(int in_fd, int out_fd, bool interactive);
	terminal(int in_fd, int out_fd, bool interactive);

	std::unique_ptr<terminal_state> state_;
};

// With no terminal no key comes (the input is ended) and output goes
// nowhere.
int console_input_byte();        // next key byte, or -1 if none now
bool console_input_exhausted();  // input ended and every byte is taken
void console_output_byte(uint8_t c);
void console_flush_output();
// The loader waits for a key and none is there. With no terminal it
// does nothing.
void console_idle();
// The loader waits on the timer: on a terminal, output that has waited
// long enough is written out.
void console_tick();

} // namespace sim
