// The jump of a hand-off in the simulation: the processor cannot run ARM
// code, so what the program would get (registers, processor state, the
// SDRAM still claimed, its arguments) is handed to the simulator, which
// ends the run there.

#include "arch/sim/sim_entry.h"
#include "asm/armlinux.h"
#include "common/dlmalloc.h"
#include "memory.h"
#include "sim/board_handoff.h"

namespace vexmoor {

namespace {

sim::handoff_state handoff_state_now(unsigned long entry)
{
	sim::handoff_state s;
	const sim_cpu_state &cpu = sim_cpu();
	s.entry = static_cast<u32>(entry);
	s.mmu_on = cpu.mmu_on;
	s.icache_on = cpu.icache_on;
	s.dcache_on = cpu.dcache_on;
	s.irqs_masked = cpu.irqs_masked;
	s.big_endian = cpu.big_endian;
	// The loader never leaves the supervisor mode the reset vector set.
	s.mode = "svc";
	for (memory_bank &bank : memory_banks) {
		for (resource &r : bank.res->children) {
			s.regions.push_back({r.start, r.end, r.name});
			// The image at the entry: up to the end of its region.
			if (r.start <= entry && entry <= r.end)
				s.image_size = static_cast<u32>(r.end - entry + 1);
		}
	}
	s.heap_in_use = static_cast<int64_t>(dlmalloc::in_use());
	const char *broken = dlmalloc::verify();
	s.heap_check = broken ? broken : "ok";
	return s;
}

} // namespace

void arch_start_kernel(unsigned long entry, u32 r0, u32 r1, u32 r2, bool swap)
{
	if (swap)
		sim_cpu_toggle_big_endian();
	sim::handoff_state s = handoff_state_now(entry);
	s.r0 = r0;
	s.r1 = r1;
	s.r2 = r2;
	sim::board_handoff(s);
}

int arch_start_application(unsigned long addr, int argc, char **argv)
{
	sim::handoff_state s = handoff_state_now(addr);
	s.application = true;
	s.r0 = static_cast<u32>(argc);
	s.r1 = static_cast<u32>(reinterpret_cast<unsigned long>(argv));
	for (int i = 0; i < argc; i++)
		s.args.push_back(argv[i]);
	sim::board_handoff(s);
}

} // namespace vexmoor
