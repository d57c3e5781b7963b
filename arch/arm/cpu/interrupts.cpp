// What an exception leads to: every one is fatal. Each handler names the
// exception, prints the registers saved by the entry code and stops the
// system with a panic.

#include "common.h"
#include "stdio.h"

namespace vexmoor {

// The registers as the exception entry code stores them.
struct pt_regs {
	unsigned long uregs[18];
};

constexpr int ARM_fp = 11;
constexpr int ARM_ip = 12;
constexpr int ARM_sp = 13;
constexpr int ARM_lr = 14;
constexpr int ARM_pc = 15;
constexpr int ARM_cpsr = 16;

constexpr unsigned long PSR_N = 1UL << 31;
constexpr unsigned long PSR_Z = 1UL << 30;
constexpr unsigned long PSR_C = 1UL << 29;
constexpr unsigned long PSR_V = 1UL << 28;
constexpr unsigned long PSR_I = 1UL << 7;
constexpr unsigned long PSR_F = 1UL << 6;
constexpr unsigned long PSR_MODE_MASK = 0x1f;

// Indexed by the mode bits of the status register.
constexpr const char *processor_modes[] = {
	"USER_26", "FIQ_26", "IRQ_26", "SVC_26", "UK4_26", "UK5_26", "UK6_26", "UK7_26",
	"UK8_26", "UK9_26", "UK10_26", "UK11_26", "UK12_26", "UK13_26", "UK14_26", "UK15_26",
	"USER_32", "FIQ_32", "IRQ_32", "SVC_32", "UK4_32", "UK5_32", "UK6_32", "ABT_32",
	"UK8_32", "UK9_32", "UK10_32", "UND_32", "UK12_32", "UK13_32", "UK14_32", "SYS_32",
};
static_assert(ARRAY_SIZE(processor_modes) == PSR_MODE_MASK + 1);

// Faults below this address are taken for a dereference of a null pointer.
constexpr unsigned long NULL_POINTER_LIMIT = 0x1000;

void show_regs(const pt_regs *regs)
{
	const unsigned long *r = regs->uregs;
	const unsigned long flags = r[ARM_cpsr];

	printf("pc : [<%08lx>]    lr : [<%08lx>]\nsp : %08lx  ip : %08lx  fp : %08lx\n", r[ARM_pc],
	       r[ARM_lr], r[ARM_sp], r[ARM_ip], r[ARM_fp]);
	printf("r10: %08lx  r9 : %08lx  r8 : %08lx\n", r[10], r[9], r[8]);
	printf("r7 : %08lx  r6 : %08lx  r5 : %08lx  r4 : %08lx\n", r[7], r[6], r[5], r[4]);
	printf("r3 : %08lx  r2 : %08lx  r1 : %08lx  r0 : %08lx\n", r[3], r[2], r[1], r[0]);
	printf("Flags: %c%c%c%c", flags & PSR_N ? 'N' : 'n', flags & PSR_Z ? 'Z' : 'z',
	       flags & PSR_C ? 'C' : 'c', flags & PSR_V ? 'V' : 'v');
	printf("  IRQs %s  FIQs %s  Mode %s%s\n", flags & PSR_I ? "off" : "on",
	       flags & PSR_F ? "off" : "on", processor_modes[flags & PSR_MODE_MASK], "");
}

[[noreturn]] static void report_and_stop(const char *what, const pt_regs *regs)
{
	printf("%s\n", what);
	show_regs(regs);
	panic("%s", "");
}

// Called from the exception entry code.
extern "C" {

[[noreturn]] void do_undefined_instruction(pt_regs *regs)
{
	report_and_stop("undefined instruction", regs);
}

[[noreturn]] void do_software_interrupt(pt_regs *regs)
{
	report_and_stop("software interrupt", regs);
}

[[noreturn]] void do_prefetch_abort(pt_regs *regs)
{
	report_and_stop("prefetch abort", regs);
}

[[noreturn]] void do_data_abort(pt_regs *regs)
{
	unsigned long far;

	asm volatile("mrc p15, 0, %0, c6, c0, 0" : "=r"(far));
	printf("unable to handle %s at address 0x%08lx\n",
	       far < NULL_POINTER_LIMIT ? "NULL pointer dereference" : "paging request", far);
	show_regs(regs);
	panic("%s", "");
}

[[noreturn]] void do_irq(pt_regs *regs)
{
	report_and_stop("interrupt request", regs);
}

[[noreturn]] void do_fiq(pt_regs *regs)
{
	report_and_stop("fast interrupt request", regs);
}

} // extern "C"

} // namespace vexmoor
