// The serial terminal at the far end of the debug UART (sim/console.cpp):
// the keys the UART model takes and the bytes it sends, and the loader's
// hints that it waits. A console script (sim/script.h), when one is
// loaded, takes the terminal's place.
#pragma once

#include <cstdint>

namespace sim {

// Connects the terminal: keys from in_fd, output to out_fd; interactive
// when in_fd is a terminal.
void console_setup(int in_fd, int out_fd, bool interactive);
int console_input_byte();        // next key byte, or -1 if none now
bool console_input_exhausted();  // input ended and every byte is taken
void console_output_byte(uint8_t c);
void console_flush_output();
// The loader waits for a key and none is there.
void console_idle();
// The loader waits on the timer: on a terminal, output that has waited
// long enough is written out.
void console_tick();

} // namespace sim
