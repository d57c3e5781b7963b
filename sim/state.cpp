// What the simulated board keeps across a reset (its time among it).

#include <cerrno>
#include <cstring>
#include <sys/mman.h>

#include "sim/state.h"

namespace sim {

namespace {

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

} // namespace sim
