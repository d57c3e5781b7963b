// The simulated board's time: real time on a terminal, otherwise simulated
// time that moves only as the loader polls the timer, so that a run costs
// no waiting and repeats exactly. (The emulated board has its own: time
// from the instructions it runs.)

#include <ctime>

#include "sim/options.h"
#include "sim/state.h"
#include "sim/time.h"

namespace sim {

namespace {

// One cycle of the 32 kHz timer: the loader's finest step of time.
constexpr uint64_t time_quantum_ns = 31250;

} // namespace

uint64_t now_ns()
{
	if (board_options().interactive) {
		timespec ts;
		clock_gettime(CLOCK_MONOTONIC, &ts);
		return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
	}
	return persistent().sim_time_ns;
}

void time_poll()
{
	if (!board_options().interactive)
		persistent().sim_time_ns += time_quantum_ns;
}

void time_advance_to(uint64_t ns)
{
	if (!board_options().interactive && ns > persistent().sim_time_ns)
		persistent().sim_time_ns = ns;
}

} // namespace sim
