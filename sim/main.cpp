// build/sim/vexmoor: the loader on the simulated VKR-20410. The supervisor
// forks a process for each board start; that process connects the debug
// UART to this program's standard input and output, creates the SoC's
// register models and enters the loader.

#include <unistd.h>

#include "arch/sim/sim_entry.h"
#include "sim/sim.h"

namespace {

void start_board()
{
	sim::console_setup(STDIN_FILENO, STDOUT_FILENO, sim::board_options().interactive);
	sim::board_create_models();
	vexmoor::sim_start();
}

} // namespace

int main(int argc, char **argv)
{
	return sim::supervisor_main(argc, argv, start_board);
}
