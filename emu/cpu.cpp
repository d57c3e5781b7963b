// The emulated board's processor: Unicorn's ARM926 runs the image, and this
// file gives it what Unicorn leaves out. The core walks the guest's
// translation tables itself (and raises their faults) and reaches memory by
// the physical address, but Unicorn first checks the virtual address
// against its regions. So every physical region is mapped at its own
// address (the table walks and the accesses find it there), and a virtual
// address that the guest maps elsewhere (the vector page at 0xffff0000, a
// kernel's addresses) gets a region of its own for that check, made on the
// first miss from the guest's tables and dropped when the guest switches
// the MMU, loads a table base or invalidates its TLB. Unicorn does not
// enter guest vectors either: exceptions are entered here, as the core
// would, through the vector base that the high-vectors bit selects. An
// access to a physical address with nothing behind it is a data abort for
// the image; the SoC's register space goes to the simulator's models.

#include <cstdio>
#include <cstring>
#include <memory>
#include <unicorn/unicorn.h>
#include <vector>

#include "emu/emu.h"
#include "sim/board_handoff.h"
#include "sim/handoff.h"
#include "sim/bus.h"
#include "sim/console.h"
#include "sim/options.h"
#include "sim/sdram.h"
#include "sim/state.h"

namespace emu {

namespace {

constexpr uint64_t sdram_start = 0x40000000, sdram_end = 0x60000000;
constexpr uint64_t io_start = 0x80000000, io_end = 0x90000000;
constexpr uint64_t ocram_end = 0x00100000;
constexpr uint64_t page_size = 0x1000;
// A run of entries is mapped as one region, up to this much either way.
constexpr uint64_t run_limit = 32u << 20;

// What a wait polls: the timer's count and the UART's flags.
constexpr uint32_t timer_count_reg = 0x80068070;
constexpr uint32_t uart_flags_reg = 0x80074018;

// The test 8250's line status: transmitter empty and ready.
constexpr uint32_t uart8250_lsr = 0x14;
constexpr uint32_t uart8250_lsr_idle = 0x60;

// Control register bits.
constexpr uint32_t CR_M = 1 << 0;
constexpr uint32_t CR_A = 1 << 1;
constexpr uint32_t CR_V = 1 << 13;

// Status register.
constexpr uint32_t PSR_MODE_MASK = 0x1f;
constexpr uint32_t PSR_T = 1 << 5;
constexpr uint32_t PSR_F = 1 << 6;
constexpr uint32_t PSR_I = 1 << 7;
constexpr uint32_t MODE_SVC = 0x13;
constexpr uint32_t MODE_ABT = 0x17;
constexpr uint32_t MODE_UND = 0x1b;

// Fault status: translation faults of a section or a page, external
// aborts (nothing at the physical address).
constexpr uint32_t FSR_TRANSLATION_SECTION = 0x5;
constexpr uint32_t FSR_TRANSLATION_PAGE = 0x7;
constexpr uint32_t FSR_EXTERNAL = 0x8;
constexpr uint32_t FSR_EXTERNAL_WALK = 0xc;

// Unicorn's exception numbers (QEMU's).
constexpr uint32_t EXCP_SWI = 2;
constexpr uint32_t EXCP_PREFETCH_ABORT = 3;
constexpr uint32_t EXCP_DATA_ABORT = 4;
constexpr uint32_t EXCP_BKPT = 7;

enum class backing { none, sdram, io, uart8250 };

struct region {
	backing kind;
	uint64_t start, end;
};

struct mapping {
	uint64_t va, size;
	uint64_t pa;
	backing kind;
	bool identity;  // a physical region at its own address: stays for the run
};

enum class exception { none, undefined, swi, prefetch_abort, data_abort };

struct pending_exception {
	exception kind;
	uint32_t far, fsr;
};

struct cpu_state {
	uc_engine *uc = nullptr;
	uint64_t *icount = nullptr;
	image_hooks hooks = {};
	uint32_t kernel_entry = 0;      // the loader is on its way into a kernel here
	bool kernel_armed = false;
	bool application = false;       // ... or into an application (go, an image of the loader)
	uint32_t cr = 0;
	uint32_t ttbr = 0;
	bool cp15_write_seen = false;   // the last block wrote a CP15 register of the MMU
	bool tlb_op_seen = false;
	bool flush_pending = false;
	bool restart = false;           // a fetch missed and is mapped now: run again
	pending_exception pending = {exception::none, 0, 0};
	std::vector<std::unique_ptr<mapping>> maps;
	const mapping *last_code = nullptr;
};

cpu_state cpu;

uint32_t cp15_read(int crn, int crm, int opc1, int opc2)
{
	uc_arm_cp_reg reg = {.cp = 15, .is64 = 0, .sec = 0, .crn = static_cast<uint32_t>(crn),
			     .crm = static_cast<uint32_t>(crm), .opc1 = static_cast<uint32_t>(opc1),
			     .opc2 = static_cast<uint32_t>(opc2), .val = 0};
	uc_reg_read(cpu.uc, UC_ARM_REG_CP_REG, &reg);
	return static_cast<uint32_t>(reg.val);
}

void cp15_write(int crn, int crm, int opc1, int opc2, uint32_t val)
{
	uc_arm_cp_reg reg = {.cp = 15, .is64 = 0, .sec = 0, .crn = static_cast<uint32_t>(crn),
			     .crm = static_cast<uint32_t>(crm), .opc1 = static_cast<uint32_t>(opc1),
			     .opc2 = static_cast<uint32_t>(opc2), .val = val};
	uc_reg_write(cpu.uc, UC_ARM_REG_CP_REG, &reg);
}

uint32_t reg_read(int reg)
{
	uint32_t val = 0;
	uc_reg_read(cpu.uc, reg, &val);
	return val;
}

void reg_write(int reg, uint32_t val)
{
	uc_reg_write(cpu.uc, reg, &val);
}

region physical(uint64_t pa)
{
	if (pa >= sdram_start && pa < sdram_end)
		return {backing::sdram, sdram_start, sdram_end};
	if (pa >= io_start && pa < io_end)
		return {backing::io, io_start, io_end};
	// On-chip RAM page by page: with the MMU off the first page is
	// mapped only when something touches it.
	if (pa < ocram_end)
		return {backing::io, pa & ~(page_size - 1), (pa & ~(page_size - 1)) + page_size};
	if (uint32_t u = options().uart8250) {
		uint64_t base = u & ~(page_size - 1);
		if (pa >= base && pa < base + page_size)
			return {backing::uart8250, base, base + page_size};
	}
	return {backing::none, 0, 0};
}

bool phys_read32(uint64_t pa, uint32_t &val)
{
	if (pa < sdram_start || pa + 4 > sdram_end)
		return false;
	std::memcpy(&val, reinterpret_cast<const void *>(static_cast<uintptr_t>(pa)), 4);
	return true;
}

struct translation {
	bool ok;
	uint64_t va, pa, size;  // the whole entry: aligned virtual and physical start
	uint32_t fsr;
};

// The guest's translation of va, as the core's table walk does it
// (domains and permissions are not checked: the loader and the kernel's
// early code use manager domains or full access).
translation translate(uint64_t va)
{
	if (!(cpu.cr & CR_M))
		return {true, va & ~(page_size - 1), va & ~(page_size - 1), page_size, 0};
	uint32_t l1;
	if (!phys_read32((cpu.ttbr & 0xffffc000u) | ((va >> 20) << 2), l1))
		return {false, 0, 0, 0, FSR_EXTERNAL_WALK};
	uint32_t domain = ((l1 >> 5) & 0xf) << 4;
	uint64_t l2_addr;
	switch (l1 & 3) {
	case 2:
		return {true, va & ~0xfffffull, l1 & 0xfff00000u, 0x100000, 0};
	case 1:
		l2_addr = (l1 & 0xfffffc00u) | (((va >> 12) & 0xff) << 2);
		break;
	case 3:
		l2_addr = (l1 & 0xfffff000u) | (((va >> 10) & 0x3ff) << 2);
		break;
	default:
		return {false, 0, 0, 0, FSR_TRANSLATION_SECTION};
	}
	uint32_t l2;
	if (!phys_read32(l2_addr, l2))
		return {false, 0, 0, 0, FSR_EXTERNAL_WALK | domain};
	switch (l2 & 3) {
	case 1:
		return {true, va & ~0xffffull, l2 & 0xffff0000u, 0x10000, 0};
	case 2:
		return {true, va & ~0xfffull, l2 & 0xfffff000u, 0x1000, 0};
	case 3:
		return {true, va & ~0x3ffull, l2 & 0xfffffc00u, 0x400, 0};
	default:
		return {false, 0, 0, 0, FSR_TRANSLATION_PAGE | domain};
	}
}

bool overlaps_mapping(uint64_t start, uint64_t end)
{
	for (const auto &m : cpu.maps)
		if (start < m->va + m->size && m->va < end)
			return true;
	return false;
}

uint64_t mmio_read(uc_engine *, uint64_t offset, unsigned size, void *user)
{
	auto *m = static_cast<mapping *>(user);
	uint64_t pa = m->pa + offset;
	if (m->kind == backing::uart8250)
		return (pa & (page_size - 1)) == uart8250_lsr ? uart8250_lsr_idle : 0;
	if (pa != timer_count_reg && pa != uart_flags_reg)
		note_other_io();
	return sim::bus_read(static_cast<uint32_t>(pa), static_cast<int>(size));
}

void mmio_write(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user)
{
	auto *m = static_cast<mapping *>(user);
	uint64_t pa = m->pa + offset;
	if (m->kind == backing::uart8250) {
		if ((pa & (page_size - 1)) == 0)
			sim::console_output_byte(static_cast<uint8_t>(value));
		return;
	}
	note_other_io();
	sim::bus_write(static_cast<uint32_t>(pa), static_cast<uint32_t>(value), static_cast<int>(size));
}

bool add_mapping(uint64_t va, uint64_t size, uint64_t pa, backing kind)
{
	auto m = std::make_unique<mapping>(mapping{va, size, pa, kind, va == pa});
	uc_err err;
	if (kind == backing::sdram)
		err = uc_mem_map_ptr(cpu.uc, va, size, UC_PROT_ALL, reinterpret_cast<void *>(static_cast<uintptr_t>(pa)));
	else
		err = uc_mmio_map(cpu.uc, va, size, mmio_read, m.get(), mmio_write, m.get());
	if (err != UC_ERR_OK)
		sim::fault("cannot map 0x%08llx+0x%llx: %s", static_cast<unsigned long long>(va),
			   static_cast<unsigned long long>(size), uc_strerror(err));
	cpu.maps.push_back(std::move(m));
	return true;
}

// Fills the TLB for va: the run of entries around it that map linearly onto
// one physical region. False, with the fault status, when there is no
// translation or nothing behind it.
bool map_for(uint64_t va, uint32_t &fsr)
{
	translation t = translate(va);
	if (!t.ok) {
		fsr = t.fsr;
		return false;
	}
	region r = physical(t.pa + (va - t.va));
	if (r.kind == backing::none) {
		fsr = FSR_EXTERNAL;
		return false;
	}
	uint64_t offset = t.pa - t.va; // pa = va + offset, modulo 2^64
	uint64_t start = t.va, end = t.va + t.size;
	auto inside = [&](uint64_t s, uint64_t e) { return s + offset >= r.start && e + offset <= r.end; };
	if (!offset) {
		start = r.start;
		end = r.end;
	} else {
		if (!inside(start, end)) {
			start = (va & ~(page_size - 1));
			end = start + page_size;
		}
		// Grow the run while the next entries continue it.
		while (end - start < run_limit && end < (1ull << 32)) {
			translation n = translate(end);
			if (!n.ok || n.pa - n.va != offset || n.va != end || !inside(n.va, n.va + n.size) ||
			    overlaps_mapping(n.va, n.va + n.size))
				break;
			end += n.size;
		}
		while (end - start < 2 * run_limit && start > 0) {
			translation p = translate(start - 1);
			if (!p.ok || p.pa - p.va != offset || p.va + p.size != start || !inside(p.va, start) ||
			    overlaps_mapping(p.va, start))
				break;
			start = p.va;
		}
	}
	// The core reaches the memory by the physical address (Unicorn only
	// checks the virtual one against its regions): the physical region
	// must be there at its own address too.
	if (offset && !overlaps_mapping(r.start, r.end))
		add_mapping(r.start, r.end - r.start, r.start, r.kind);
	// What is mapped already stays: take the part around va that is not.
	for (const auto &m : cpu.maps) {
		if (m->va + m->size <= va && m->va + m->size > start)
			start = m->va + m->size;
		if (m->va > va && m->va < end)
			end = m->va;
	}
	return add_mapping(start, end - start, start + offset, r.kind);
}

void flush_tlb()
{
	std::vector<std::unique_ptr<mapping>> kept;
	for (auto &m : cpu.maps) {
		if (m->identity)
			kept.push_back(std::move(m));
		else
			uc_mem_unmap(cpu.uc, m->va, m->size);
	}
	cpu.maps = std::move(kept);
	cpu.last_code = nullptr;
}

// The host's copy of the code at va, when it lies in SDRAM.
const uint32_t *code_at(uint64_t va, uint32_t size)
{
	const mapping *m = cpu.last_code;
	if (!m || va < m->va || va + size > m->va + m->size) {
		m = nullptr;
		for (const auto &c : cpu.maps)
			if (c->kind == backing::sdram && va >= c->va && va + size <= c->va + c->size)
				m = c.get();
		cpu.last_code = m;
	}
	if (!m)
		return nullptr;
	return reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(m->pa + (va - m->va)));
}

constexpr uint64_t terminal_tick_instructions = 1u << 22;

constexpr uint32_t CR_C = 1 << 2;
constexpr uint32_t CR_B = 1 << 7;
constexpr uint32_t CR_I = 1 << 12;

const char *mode_name(uint32_t cpsr)
{
	switch (cpsr & PSR_MODE_MASK) {
	case 0x10: return "usr";
	case 0x11: return "fiq";
	case 0x12: return "irq";
	case 0x13: return "svc";
	case 0x17: return "abt";
	case 0x1b: return "und";
	case 0x1f: return "sys";
	}
	return "unknown";
}

bool read_sdram(uint32_t addr, void *buf, size_t len)
{
	uint64_t size = static_cast<uint64_t>(sim::board_options().ram_mib) << 20;
	if (addr < sim::sdram_base || len > size || addr - sim::sdram_base > size - len)
		return false;
	std::memcpy(buf, reinterpret_cast<const void *>(static_cast<uintptr_t>(addr)), len);
	return true;
}

// An application's arguments: argc pointers at argv, each to a string.
void read_arguments(uint32_t argc, uint32_t argv, std::vector<std::string> &args)
{
	for (uint32_t i = 0; i < argc && i < 1024; i++) {
		uint32_t p;
		if (!read_sdram(argv + 4 * i, &p, 4))
			return;
		std::string arg;
		char c;
		while (arg.size() < 4096 && read_sdram(p + static_cast<uint32_t>(arg.size()), &c, 1) && c)
			arg += c;
		args.push_back(arg);
	}
}

// The first instruction of the kernel (or application): what it gets, read
// off the core. The claimed regions and the heap are the loader's own
// records, which the emulated board cannot see; the record has none of them.
void kernel_entered(uint32_t entry, bool application)
{
	sim::handoff_state s;
	s.application = application;
	uint32_t cr = cp15_read(1, 0, 0, 0);
	uint32_t cpsr = reg_read(UC_ARM_REG_CPSR);
	s.entry = entry;
	s.r0 = reg_read(UC_ARM_REG_R0);
	s.r1 = reg_read(UC_ARM_REG_R1);
	s.r2 = reg_read(UC_ARM_REG_R2);
	s.mmu_on = cr & CR_M;
	s.icache_on = cr & CR_I;
	s.dcache_on = cr & CR_C;
	s.big_endian = cr & CR_B;
	s.irqs_masked = cpsr & PSR_I;
	s.mode = mode_name(cpsr);
	if (application)
		read_arguments(s.r0, s.r1, s.args);
	if (!options().run_kernel)
		sim::board_handoff(s);  // ends the run, as on the simulated board
	sim::console_flush_output();
	std::string line = sim::handoff_line(s) + "\r\n";
	for (char c : line)
		sim::console_output_byte(static_cast<uint8_t>(c));
	if (const char *dir = sim::board_options().handoff_dir) {
		std::string error;
		if (!sim::handoff_write(dir, s, read_sdram, error))
			sim::fault("--handoff: %s", error.c_str());
	}
}

void code_hook(uc_engine *, uint64_t addr, uint32_t, void *)
{
	// Every so often the terminal (or the console script) looks at the
	// time, also when the guest touches neither the timer nor the UART (a
	// kernel spinning in its delay calibration).
	if (!(++*cpu.icount & (terminal_tick_instructions - 1)))
		sim::console_tick();
	if (addr == cpu.hooks.idle && cpu.hooks.idle) {
		// The loader waits for a key: the terminal's idle step.
		sim::console_idle();
	} else if ((addr == cpu.hooks.start_kernel && cpu.hooks.start_kernel) ||
		   (addr == cpu.hooks.start_application && cpu.hooks.start_application)) {
		// The target is the first argument of either.
		cpu.kernel_entry = reg_read(UC_ARM_REG_R0);
		cpu.kernel_armed = true;
		cpu.application = addr == cpu.hooks.start_application;
	} else if (cpu.kernel_armed && addr == cpu.kernel_entry) {
		cpu.kernel_armed = false;
		kernel_entered(cpu.kernel_entry, cpu.application);
	}
}

// A block that writes the control register, the table base or the domains,
// or works on the TLB, changes what the TLB here may hold: checked when the
// next block starts, before it runs.
void block_hook(uc_engine *uc, uint64_t addr, uint32_t size, void *)
{
	if (cpu.cp15_write_seen) {
		cpu.cp15_write_seen = false;
		uint32_t cr = cp15_read(1, 0, 0, 0);
		uint32_t ttbr = cp15_read(2, 0, 0, 0);
		bool changed = cpu.tlb_op_seen || ((cr ^ cpu.cr) & (CR_M | CR_V)) || ((cr & CR_M) && ttbr != cpu.ttbr);
		cpu.cr = cr;
		cpu.ttbr = ttbr;
		cpu.tlb_op_seen = false;
		if (changed) {
			cpu.flush_pending = true;
			uc_emu_stop(uc);
			return;
		}
	}
	const uint32_t *code = code_at(addr, size);
	if (!code)
		return;
	for (uint32_t i = 0; i < size / 4; i++) {
		uint32_t insn = code[i];
		// MCR p15: cond 1110 opc1 0 CRn Rt 1111 opc2 1 CRm
		if ((insn & 0x0f100f10) != 0x0e000f10)
			continue;
		switch ((insn >> 16) & 0xf) {
		case 8:
			cpu.tlb_op_seen = true;
			[[fallthrough]];
		case 1:
		case 2:
		case 3:
			cpu.cp15_write_seen = true;
		}
	}
}

bool unmapped_hook(uc_engine *, uc_mem_type type, uint64_t addr, int size, int64_t, void *)
{
	uint32_t fsr = 0;
	bool fetch = type == UC_MEM_FETCH_UNMAPPED;
	if (map_for(addr, fsr)) {
		// Unicorn cannot take a new region while it fetches: run again.
		if (fetch)
			cpu.restart = true;
		return !fetch;
	}
	cpu.pending = {fetch ? exception::prefetch_abort : exception::data_abort, static_cast<uint32_t>(addr), fsr};
	return false;
}

void intr_hook(uc_engine *uc, uint32_t intno, void *)
{
	// An abort after the unmapped-memory hook declined the access: what to
	// do about it was decided there. Otherwise the core's own table walk
	// faulted, and it has set the fault address and status.
	if (intno == EXCP_PREFETCH_ABORT || intno == EXCP_DATA_ABORT) {
		if (!cpu.restart && cpu.pending.kind == exception::none)
			cpu.pending = {intno == EXCP_DATA_ABORT ? exception::data_abort : exception::prefetch_abort,
				       cp15_read(6, 0, 0, 0), cp15_read(5, 0, 0, 0)};
		uc_emu_stop(uc);
		return;
	}
	if (intno == EXCP_SWI)
		cpu.pending = {exception::swi, 0, 0};
	else if (intno == EXCP_BKPT)
		cpu.pending = {exception::prefetch_abort, 0, 0};
	else
		sim::fault("exception %u is not emulated (pc 0x%08x)", intno, reg_read(UC_ARM_REG_PC));
	uc_emu_stop(uc);
}

void alignment_hook(uc_engine *, uc_mem_type type, uint64_t addr, int size, int64_t, void *)
{
	int unit = size > 4 ? 4 : size;
	if ((cpu.cr & CR_A) && unit > 1 && (addr & static_cast<uint64_t>(unit - 1)))
		sim::fault("alignment fault: %d-byte %s at 0x%08llx (pc 0x%08x)", size,
			   type == UC_MEM_WRITE ? "write" : "read", static_cast<unsigned long long>(addr),
			   reg_read(UC_ARM_REG_PC));
}

// Enters the exception as the core does: the mode's link register and saved
// status, interrupts masked, ARM state, the vector.
void enter_exception(const pending_exception &e, uint32_t pc)
{
	uint32_t mode = 0, vector = 0, lr = 0;
	switch (e.kind) {
	case exception::undefined:
		mode = MODE_UND, vector = 0x04, lr = pc + 4;
		break;
	case exception::swi:
		mode = MODE_SVC, vector = 0x08, lr = pc;   // pc: the instruction after it
		break;
	case exception::prefetch_abort:
		mode = MODE_ABT, vector = 0x0c, lr = pc + 4;
		break;
	case exception::data_abort:
		mode = MODE_ABT, vector = 0x10, lr = pc + 8;
		cp15_write(6, 0, 0, 0, e.far);
		cp15_write(5, 0, 0, 0, e.fsr);
		break;
	case exception::none:
		return;
	}
	counters().exceptions++;
	uint32_t cpsr = reg_read(UC_ARM_REG_CPSR);
	reg_write(UC_ARM_REG_CPSR, (cpsr & ~(PSR_MODE_MASK | PSR_T)) | mode | PSR_I);
	reg_write(UC_ARM_REG_SPSR, cpsr);
	reg_write(UC_ARM_REG_LR, lr);
	uint32_t base = cp15_read(1, 0, 0, 0) & CR_V ? 0xffff0000u : 0;
	reg_write(UC_ARM_REG_PC, base + vector);
	(void)PSR_F;
}

} // namespace

void run_board(const std::vector<uint8_t> &image, const image_hooks &hooks)
{
	const uint32_t load = options().load_addr;
	// What SDRAM holds at power-on; a reset keeps it.
	if (options().ram_fill >= 0 && !sim::persistent().resets)
		std::memset(reinterpret_cast<void *>(sim::sdram_base), options().ram_fill,
			    static_cast<size_t>(sim::board_options().ram_mib) << 20);
	std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(load)), image.data(), image.size());

	uc_err err = uc_open(UC_ARCH_ARM, UC_MODE_ARM, &cpu.uc);
	if (err == UC_ERR_OK)
		// Only right after opening: later it fails and leaves a Cortex-A15.
		err = uc_ctl_set_cpu_model(cpu.uc, UC_CPU_ARM_926);
	if (err != UC_ERR_OK)
		sim::fault("cannot start the ARM926: %s", uc_strerror(err));
	cpu.icount = &counters().instructions;
	time_board_started();
	cpu.hooks = hooks;

	uc_hook hook;
	uc_hook_add(cpu.uc, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(code_hook), nullptr, 1, 0);
	uc_hook_add(cpu.uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(block_hook), nullptr, 1, 0);
	uc_hook_add(cpu.uc, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void *>(unmapped_hook), nullptr, 1, 0);
	uc_hook_add(cpu.uc, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(intr_hook), nullptr, 1, 0);
	if (options().check_alignment)
		uc_hook_add(cpu.uc, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
			    reinterpret_cast<void *>(alignment_hook), nullptr, 1, 0);

	// As the boot ROM leaves the core: supervisor mode, interrupts masked.
	reg_write(UC_ARM_REG_CPSR, MODE_SVC | PSR_I | PSR_F);
	cpu.cr = cp15_read(1, 0, 0, 0);
	cpu.ttbr = cp15_read(2, 0, 0, 0);
	uint32_t pc = load;

	for (;;) {
		err = uc_emu_start(cpu.uc, pc, 0xffffffffu, 0, 0);
		pc = reg_read(UC_ARM_REG_PC);
		if (cpu.pending.kind != exception::none) {
			pending_exception e = cpu.pending;
			cpu.pending = {exception::none, 0, 0};
			if (e.kind == exception::prefetch_abort && !e.far)
				e.far = pc;
			enter_exception(e, pc);
		} else if (cpu.flush_pending) {
			cpu.flush_pending = false;
			flush_tlb();
		} else if (cpu.restart) {
			cpu.restart = false;
		} else if (err == UC_ERR_INSN_INVALID) {
			enter_exception({exception::undefined, 0, 0}, pc);
		} else if (err != UC_ERR_OK) {
			sim::fault("the core stopped: %s (pc 0x%08x)", uc_strerror(err), pc);
		} else {
			// A wait for an interrupt, and none can come: the board idles
			// (a run whose input or script is done ends here).
			sim::console_idle();
		}
		pc = reg_read(UC_ARM_REG_PC);
	}
}

} // namespace emu
