// What the simulated board keeps across a reset (sim/state.cpp): the
// simulator restarts the loader in a fresh process (sim/supervisor.h), so
// this state lives in a page shared with the processes forked later.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct persistent_state {
	uint64_t sim_time_ns;
	uint32_t rtc_persistent[6];
	uint32_t resets;
};
persistent_state &persistent();
// Moves the persistent state to a page shared with every process forked
// afterwards, so that the boards started after a reset see it.
bool persistent_share(std::string &error);

} // namespace sim
