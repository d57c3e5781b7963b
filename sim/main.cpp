// build/sim/vexmoor: the loader on the simulated VKR-20410. The supervisor
// forks a process for each board start; that process connects the debug
// UART to this program's standard input and output, creates the SoC's
// register models and enters the loader.

#include <memory>
#include <unistd.h>

#include "arch/sim/sim_entry.h"
#include "sim/board.h"
#include "sim/console.h"
#include "sim/options.h"
#include "sim/supervisor.h"

namespace {

void start_board()
{
	std::unique_ptr<sim::terminal> terminal =
		sim::make_terminal(STDIN_FILENO, STDOUT_FILENO, sim::board_options().interactive);
	std::unique_ptr<sim::board> board = sim::make_board(sim::board_options());
	vexmoor::sim_start();
}

} // namespace

int main(int argc, char **argv)
{
	return sim::supervisor_main(argc, argv, start_board);
}
