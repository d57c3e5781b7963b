// What the simulated board keeps across a reset, and its time: real time on
// a terminal, otherwise simulated time that moves only as the loader polls
// the timer, so that a run costs no waiting and repeats exactly.

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/mman.h>

#include "sim/sim.h"

namespace sim {

namespace {

// One cycle of the 32 kHz timer: the loader's finest step of time.
constexpr uint64_t time_quantum_ns = 31250;

constinit persistent_state process_state{};
constinit persistent_state *state = &process_state;

} // namespace

persistent_state &persistent()
{
	return *state;
}

bool persistent_share(std::string &error)
{
	void *page = mmap(nullptr, sizeof(persistent_state), PROT_READ | PROT_WRITE,
			  MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (page == MAP_FAILED) {
		error = std::string("cannot map the persistent state: ") + std::strerror(errno);
		return false;
	}
	auto *shared = static_cast<persistent_state *>(page);
	*shared = *state;
	state = shared;
	return true;
}

uint64_t now_ns()
{
	if (board_options().interactive) {
		timespec ts;
		clock_gettime(CLOCK_MONOTONIC, &ts);
		return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
	}
	return state->sim_time_ns;
}

void time_poll()
{
	if (!board_options().interactive)
		state->sim_time_ns += time_quantum_ns;
}

void time_advance_to(uint64_t ns)
{
	if (!board_options().interactive && ns > state->sim_time_ns)
		state->sim_time_ns = ns;
}

} // namespace sim
