#!/usr/bin/env python3
"""Runs the board image's start path, from the header at offset 0 to the
heap set-up, on a small model of the ARM926EJ-S in ARM state, with the image
loaded at its link address and at other addresses, some of them overlapping
the link range.

Checks that the image arrives at its link address intact (the move must
survive running from a range it overwrites), that the zero-initialised data
is cleared, that nothing else in memory is written, that no instruction is
fetched from memory written after the last instruction cache invalidation,
the processor mode and CP15 control bits the reset code sets, and the stack,
translation table, stack top and heap range handed on.

Usage: arm_start_test.py VEXMOOR_BIN VEXMOOR_ELF
"""

import os
import subprocess
import sys

LINK_ADDRESS = 0x43000000
SDRAM_BASE = 0x40000000
SDRAM_SIZE = 0x08000000
SDRAM_END = SDRAM_BASE + SDRAM_SIZE
STACK_SIZE = 0x8000
TTB = 0x47FF4000
MALLOC_START = 0x42800000
MALLOC_END = 0x42FFFFFF  # inclusive

MODE_SVC = 0x13
PSR_I = 0x80
PSR_F = 0x40

# CP15 control register bits the reset code clears and sets.
CR_CLEARED = (1 << 0) | (1 << 2) | (1 << 7) | (1 << 8) | (1 << 9) | (1 << 13)
CR_SET = (1 << 1) | (1 << 12)
CR_AT_RESET = 0x00050078 | CR_CLEARED  # everything that must go, set

M32 = 0xFFFFFFFF


class Fault(Exception):
    pass


class Memory:
    """Sparse memory of words that knows which words were ever written and
    refuses stores outside the ranges it is told are allowed."""

    def __init__(self):
        self.words = {}
        self.allowed = None  # [(low, high)], or None for anywhere
        self.bad_store = None

    def load(self, address, data):
        data = bytes(data) + b"\0" * (-len(data) % 4)
        for i in range(0, len(data), 4):
            self.words[(address + i) >> 2] = int.from_bytes(data[i:i + 4], "little")

    def read(self, address, size):
        word = self.words.get(address >> 2)
        if word is None:
            raise Fault(f"read of never-written memory at 0x{address:08x}")
        if size == 4:
            return word
        return (word >> (8 * (address & 3))) & 0xFF

    def write(self, address, size, value):
        if self.allowed is not None and self.bad_store is None:
            for lo, hi in self.allowed:
                if lo <= address and address + size <= hi:
                    break
            else:
                self.bad_store = (address, size)
        if size == 4:
            self.words[address >> 2] = value
            return
        shift = 8 * (address & 3)
        word = self.words.get(address >> 2, 0)
        self.words[address >> 2] = (word & ~(0xFF << shift)) | ((value & 0xFF) << shift)


def ror(value, amount):
    amount &= 31
    return ((value >> amount) | (value << (32 - amount))) & M32 if amount else value


class Cpu:
    """Enough of ARMv5TE in ARM state for the start code: data processing,
    single and multiple loads and stores, branches, status register moves and
    CP15 register transfers."""

    def __init__(self, memory, pc):
        self.mem = memory
        self.r = [0xDEADBEEF] * 16
        self.r[15] = pc
        self.cpsr = 0x1F  # system mode, IRQ and FIQ enabled
        self.cr = CR_AT_RESET
        self.cp15_log = []  # (step, "cRn,cRm,opc2" or "read ...")
        self.icache_stale = set()  # words written since the last I-cache invalidation
        self.decoded = {}
        self.steps = 0
        self.dirty_cleans = 1  # the test-clean-invalidate loop reports one dirty pass

    # Flags
    def flag(self, bit):
        return (self.cpsr >> bit) & 1

    def set_nzcv(self, n, z, c, v):
        self.cpsr = (self.cpsr & 0x0FFFFFFF) | (n << 31) | (z << 30) | (c << 29) | (v << 28)

    def condition(self, cond):
        if cond == 0xE:
            return True
        psr = self.cpsr
        n, z, c, v = (psr >> 31) & 1, (psr >> 30) & 1, (psr >> 29) & 1, (psr >> 28) & 1
        if cond == 0x0:
            return z == 1
        if cond == 0x1:
            return z == 0
        if cond == 0x2:
            return c == 1
        if cond == 0x3:
            return c == 0
        if cond == 0x4:
            return n == 1
        if cond == 0x5:
            return n == 0
        if cond == 0x6:
            return v == 1
        if cond == 0x7:
            return v == 0
        if cond == 0x8:
            return c == 1 and z == 0
        if cond == 0x9:
            return c == 0 or z == 1
        if cond == 0xA:
            return n == v
        if cond == 0xB:
            return n != v
        if cond == 0xC:
            return z == 0 and n == v
        if cond == 0xD:
            return z == 1 or n != v
        raise Fault(f"unconditional-space instruction at 0x{self.r[15]:08x}")

    def reg(self, n, pc):
        return (pc + 8) & M32 if n == 15 else self.r[n]

    def store(self, address, size, value):
        if address % size:
            raise Fault(f"unaligned {size}-byte store at 0x{address:08x} (alignment checking is on)")
        self.icache_stale.add(address & ~3)
        self.mem.write(address, size, value)

    def load(self, address, size):
        if address % size:
            raise Fault(f"unaligned {size}-byte load at 0x{address:08x} (alignment checking is on)")
        return self.mem.read(address, size)

    def branch(self, target):
        if target & 3:
            raise Fault(f"branch to 0x{target:08x}: not an ARM instruction address")
        self.r[15] = target

    def shifter(self, ins, pc):
        """Operand 2 and the shifter's carry out."""
        c = self.flag(29)
        if ins & (1 << 25):
            rot = ((ins >> 8) & 0xF) * 2
            value = ror(ins & 0xFF, rot)
            return value, (value >> 31) if rot else c
        rm = ins & 0xF
        kind = (ins >> 5) & 3
        if ins & (1 << 4):
            if ins & (1 << 7):
                raise Fault(f"unsupported instruction 0x{ins:08x} at 0x{pc:08x}")
            value = (pc + 12) & M32 if rm == 15 else self.r[rm]
            amount = self.r[(ins >> 8) & 0xF] & 0xFF
            if amount == 0:
                return value, c
        else:
            value = self.reg(rm, pc)
            amount = (ins >> 7) & 0x1F
            if amount == 0:
                if kind == 0:
                    return value, c
                if kind == 3:  # RRX
                    return (c << 31) | (value >> 1), value & 1
                amount = 32
        if kind == 0:  # LSL
            if amount >= 32:
                return 0, (value & 1 if amount == 32 else 0)
            return (value << amount) & M32, (value >> (32 - amount)) & 1
        if kind == 1:  # LSR
            if amount >= 32:
                return 0, ((value >> 31) if amount == 32 else 0)
            return value >> amount, (value >> (amount - 1)) & 1
        if kind == 2:  # ASR
            if amount >= 32:
                return (M32 if value >> 31 else 0), value >> 31
            signed = value - (1 << 32) if value >> 31 else value
            return (signed >> amount) & M32, (signed >> (amount - 1)) & 1
        amount &= 31  # ROR
        if amount == 0:
            return value, value >> 31
        return ror(value, amount), (value >> (amount - 1)) & 1

    def data_processing(self, ins, pc):
        opcode = (ins >> 21) & 0xF
        s = (ins >> 20) & 1
        rn, rd = (ins >> 16) & 0xF, (ins >> 12) & 0xF
        op2, shifter_c = self.shifter(ins, pc)
        a = self.reg(rn, pc)
        c_in = self.flag(29)
        v = self.flag(28)
        c = shifter_c

        def add(x, y, carry):
            total = x + y + carry
            result = total & M32
            overflow = ((x ^ result) & (y ^ result)) >> 31
            return result, total >> 32, overflow

        if opcode in (0x0, 0x8):
            result = a & op2
        elif opcode in (0x1, 0x9):
            result = a ^ op2
        elif opcode in (0x2, 0xA):
            result, c, v = add(a, ~op2 & M32, 1)
        elif opcode == 0x3:
            result, c, v = add(op2, ~a & M32, 1)
        elif opcode in (0x4, 0xB):
            result, c, v = add(a, op2, 0)
        elif opcode == 0x5:
            result, c, v = add(a, op2, c_in)
        elif opcode == 0x6:
            result, c, v = add(a, ~op2 & M32, c_in)
        elif opcode == 0x7:
            result, c, v = add(op2, ~a & M32, c_in)
        elif opcode == 0xC:
            result = a | op2
        elif opcode == 0xD:
            result = op2
        elif opcode == 0xE:
            result = a & ~op2 & M32
        else:
            result = ~op2 & M32

        if s:
            if rd == 15 and opcode not in (0x8, 0x9, 0xA, 0xB):
                raise Fault(f"exception return instruction 0x{ins:08x} at 0x{pc:08x}")
            self.set_nzcv(result >> 31, int(result == 0), c, v)
        if opcode in (0x8, 0x9, 0xA, 0xB):
            if not s:
                raise Fault(f"unsupported instruction 0x{ins:08x} at 0x{pc:08x}")
            return
        if rd == 15:
            self.branch(result)
        else:
            self.r[rd] = result

    def single_transfer(self, ins, pc):
        if ins & (1 << 25) and ins & (1 << 4):
            raise Fault(f"undefined instruction 0x{ins:08x} at 0x{pc:08x}")
        p, u, b, w, l = ((ins >> 24) & 1, (ins >> 23) & 1, (ins >> 22) & 1, (ins >> 21) & 1,
                         (ins >> 20) & 1)
        rn, rd = (ins >> 16) & 0xF, (ins >> 12) & 0xF
        if ins & (1 << 25):
            offset, _ = self.shifter(ins & ~(1 << 25) & ~(1 << 4), pc)
        else:
            offset = ins & 0xFFF
        base = self.reg(rn, pc)
        moved = (base + offset if u else base - offset) & M32
        address = moved if p else base
        size = 1 if b else 4
        if l:
            value = self.load(address, size)
        else:
            value = self.reg(rd, pc) & (0xFF if b else M32)
            self.store(address, size, value)
        if not p or w:
            if rn == 15:
                raise Fault(f"write-back to pc at 0x{pc:08x}")
            self.r[rn] = moved
        if l:
            if rd == 15:
                self.branch(value)
            else:
                self.r[rd] = value

    def block_transfer(self, ins, pc):
        if ins & (1 << 22):
            raise Fault(f"user-bank block transfer 0x{ins:08x} at 0x{pc:08x}")
        p, u, w, l = (ins >> 24) & 1, (ins >> 23) & 1, (ins >> 21) & 1, (ins >> 20) & 1
        rn = (ins >> 16) & 0xF
        regs = [i for i in range(16) if ins & (1 << i)]
        base = self.r[rn]
        count = len(regs)
        if u:
            start = base + 4 if p else base
            new_base = base + 4 * count
        else:
            start = base - 4 * count if p else base - 4 * count + 4
            new_base = base - 4 * count
        start &= M32
        loaded = {}
        for i, n in enumerate(regs):
            address = (start + 4 * i) & M32
            if l:
                loaded[n] = self.load(address, 4)
            else:
                self.store(address, 4, self.reg(n, pc) if n == 15 else self.r[n])
        if w:
            self.r[rn] = new_base & M32
        for n, value in loaded.items():
            if n == 15:
                self.branch(value)
            else:
                self.r[n] = value

    def coprocessor(self, ins, pc):
        if (ins >> 8) & 0xF != 15 or not ins & (1 << 4):
            raise Fault(f"unsupported coprocessor instruction 0x{ins:08x} at 0x{pc:08x}")
        crn, rd, crm = (ins >> 16) & 0xF, (ins >> 12) & 0xF, ins & 0xF
        opc1, opc2 = (ins >> 21) & 7, (ins >> 5) & 7
        op = f"c{crn},c{crm},{opc2}"
        if opc1:
            raise Fault(f"CP15 access with opcode 1 = {opc1} at 0x{pc:08x}")
        if ins & (1 << 20):  # MRC
            if op == "c1,c0,0":
                value = self.cr
            elif op == "c7,c14,3" and rd == 15:
                # Test, clean and invalidate: Z is set once nothing is dirty.
                z = 0 if self.dirty_cleans else 1
                self.dirty_cleans = max(0, self.dirty_cleans - 1)
                self.cpsr = (self.cpsr & ~(0xF << 28)) | (z << 30)
                self.cp15_log.append((self.steps, op))
                return
            else:
                raise Fault(f"read of CP15 {op} at 0x{pc:08x}")
            self.r[rd] = value
        else:
            value = self.reg(rd, pc)
            if op == "c1,c0,0":
                self.cr = value
            elif op in ("c7,c5,0", "c7,c7,0"):
                self.icache_stale.clear()
                self.decoded.clear()
            elif op not in ("c7,c6,0", "c7,c10,4", "c7,c14,1", "c8,c7,0"):
                raise Fault(f"write of CP15 {op} at 0x{pc:08x}")
            self.cp15_log.append((self.steps, op))

    def op_bx(self, ins, pc):  # BX, BLX register
        target = self.r[ins & 0xF]
        if ins & (1 << 5):
            self.r[14] = (pc + 4) & M32
        self.branch(target)

    def op_mrs(self, ins, pc):
        if ins & (1 << 22):
            raise Fault(f"SPSR read at 0x{pc:08x}")
        self.r[(ins >> 12) & 0xF] = self.cpsr

    def op_msr(self, ins, pc):
        if ins & (1 << 22):
            raise Fault(f"SPSR write at 0x{pc:08x}")
        if ins & (1 << 25):
            value = ror(ins & 0xFF, ((ins >> 8) & 0xF) * 2)
        else:
            value = self.r[ins & 0xF]
        if ins & (0x3 << 17):
            raise Fault(f"MSR of reserved status fields at 0x{pc:08x}")
        mask = (0xFF if ins & (1 << 16) else 0) | (0xFF000000 if ins & (1 << 19) else 0)
        self.cpsr = (self.cpsr & ~mask) | (value & mask)

    def op_branch(self, ins, pc):
        offset = ins & 0x00FFFFFF
        if offset & 0x00800000:
            offset -= 0x01000000
        if ins & (1 << 24):
            self.r[14] = (pc + 4) & M32
        self.branch((pc + 8 + (offset << 2)) & M32)

    def op_unsupported(self, ins, pc):
        raise Fault(f"unsupported instruction 0x{ins:08x} at 0x{pc:08x}")

    def decode(self, ins):
        kind = (ins >> 25) & 7
        if (ins & 0x0FFFFFD0) == 0x012FFF10:
            return self.op_bx
        if (ins & 0x0FBF0FFF) == 0x010F0000:
            return self.op_mrs
        if (ins & 0x0FB0F000) in (0x0120F000, 0x0320F000):
            return self.op_msr
        if kind == 0 and (ins & 0x90) == 0x90:  # multiplies, halfword and doubleword transfers
            return self.op_unsupported
        if kind in (0, 1):
            return self.data_processing
        if kind in (2, 3):
            return self.single_transfer
        if kind == 4:
            return self.block_transfer
        if kind == 5:
            return self.op_branch
        if kind == 7 and not ins & (1 << 24):
            return self.coprocessor
        return self.op_unsupported

    def step(self):
        pc = self.r[15]
        if pc in self.icache_stale:
            raise Fault(f"instruction at 0x{pc:08x} fetched after being written, with no "
                        "instruction cache invalidation in between")
        # Decoded instructions stay valid until the instruction cache is
        # invalidated: a store into code before that faults above.
        decoded = self.decoded.get(pc)
        if decoded is None:
            ins = self.load(pc, 4)
            decoded = self.decoded[pc] = (ins, self.decode(ins))
        ins, operation = decoded
        self.steps += 1
        self.r[15] = (pc + 4) & M32
        if ins >> 28 == 0xE or self.condition(ins >> 28):
            operation(ins, pc)

def read_symbols(elf):
    nm = os.environ.get("NM", "arm-none-eabi-nm")
    try:
        out = subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as err:
        raise SystemExit(f"arm_start_test: cannot read the symbols of {elf}: {err}")
    syms = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3:
            syms[fields[2]] = int(fields[0], 16)
    return syms


def find_symbol(syms, *names):
    for name in names:
        if name in syms:
            return syms[name]
    raise SystemExit(f"arm_start_test: no symbol {' or '.join(names)} in the ELF")


def run_case(image, syms, run_address):
    """Starts the image at run_address; returns a list of failures."""
    failures = []
    mem = Memory()
    mem.load(run_address, image)
    cpu = Cpu(mem, run_address)

    bss_start, bss_stop = syms["__bss_start"], syms["__bss_stop"]
    stack_top_var = find_symbol(syms, "_ZN7vexmoor13arm_stack_topE")
    mmu_early_enable = find_symbol(syms, "_ZN7vexmoor16mmu_early_enableEmmm",
                                   "_ZN7vexmoor16mmu_early_enableEjjj")
    mem_malloc_init = find_symbol(syms, "_ZN7vexmoor15mem_malloc_initEPvS0_")
    start_c = syms["__start"]
    link_end = LINK_ADDRESS + len(image)

    # Far more than the move and the clearing take, word by word.
    step_limit = 10 * (len(image) + bss_stop - bss_start) // 4 + 100_000
    run_end = run_address + len(image)
    stack_low = SDRAM_END - STACK_SIZE

    # Stores go to the link range only when the image is moved there, and
    # otherwise only to the zero-initialised data and the stack.
    mem.allowed = [(bss_start, bss_stop), (SDRAM_END - STACK_SIZE, SDRAM_END)]
    if run_address != LINK_ADDRESS:
        mem.allowed.append((LINK_ADDRESS, link_end))

    entered_c = None
    mmu_args = None
    mmu_entry_word = int.from_bytes(image[mmu_early_enable - LINK_ADDRESS:][:4], "little")
    try:
        while cpu.steps < step_limit:
            pc = cpu.r[15]
            if not (run_address <= pc < run_end or LINK_ADDRESS <= pc < link_end
                    or stack_low <= pc < SDRAM_END):
                raise Fault(f"execution left the image and the stack at 0x{pc:08x}")
            if pc == start_c - LINK_ADDRESS + run_address and entered_c is None:
                entered_c = cpu.steps
            # The MMU code's entry, taken as returning at once. Only its own
            # first instruction counts: an image running below its link
            # address may have other code at that address before the move.
            if pc == mmu_early_enable and cpu.mem.words.get(pc >> 2) == mmu_entry_word:
                mmu_args = tuple(cpu.r[0:3])
                cpu.branch(cpu.r[14])
                continue
            if pc == mem_malloc_init:
                break
            cpu.step()
        else:
            return [f"did not reach mem_malloc_init within {step_limit} instructions (pc 0x{cpu.r[15]:08x})"]
    except Fault as err:
        return [f"{err} (after {cpu.steps} instructions)"]

    def check(ok, message):
        if not ok:
            failures.append(message)

    check((cpu.cpsr & 0x1F) == MODE_SVC, f"processor mode 0x{cpu.cpsr & 0x1f:02x}, not supervisor")
    check(cpu.cpsr & (PSR_I | PSR_F) == PSR_I | PSR_F, "IRQ and FIQ are not both masked")
    check(cpu.cr & CR_CLEARED == 0, f"control register 0x{cpu.cr:08x} keeps bits of 0x{CR_CLEARED:x}")
    check(cpu.cr & CR_SET == CR_SET, f"control register 0x{cpu.cr:08x} lacks bits of 0x{CR_SET:x}")
    before_c = [op for step, op in cpu.cp15_log if entered_c is not None and step <= entered_c]
    check("c7,c6,0" in before_c, "the data cache is not invalidated before the C++ start")
    check("c7,c14,3" in [op for step, op in cpu.cp15_log if step > (entered_c or 0)],
          "the data cache is not cleaned after the C++ start")

    check(mmu_args == (SDRAM_BASE, SDRAM_SIZE, TTB),
          "mmu_early_enable got " + (", ".join(f"0x{a:08x}" for a in mmu_args) if mmu_args
                                     else "no call") +
          f", not 0x{SDRAM_BASE:08x}, 0x{SDRAM_SIZE:08x}, 0x{TTB:08x}")
    check((cpu.r[0], cpu.r[1]) == (MALLOC_START, MALLOC_END),
          f"mem_malloc_init(0x{cpu.r[0]:08x}, 0x{cpu.r[1]:08x}), not "
          f"(0x{MALLOC_START:08x}, 0x{MALLOC_END:08x})")
    sp = cpu.r[13]
    check(SDRAM_END - STACK_SIZE <= sp <= SDRAM_END - 16 and sp % 8 == 0,
          f"stack pointer 0x{sp:08x} is not an aligned address of the top 32 KiB of SDRAM")

    if mem.bad_store:
        address, size = mem.bad_store
        check(False, f"store of {size} bytes to 0x{address:08x}, outside the image's "
              "destination, its zero-initialised data and the stack")

    padded = image + b"\0" * (-len(image) % 4)
    for offset in range(0, len(padded), 4):
        word = mem.words.get((LINK_ADDRESS + offset) >> 2)
        if word is None or word != int.from_bytes(padded[offset:offset + 4], "little"):
            check(False, f"the image at its link address differs from the file at offset "
                  f"0x{offset:x}")
            break
    for address in range(bss_start, bss_stop, 4):
        value = mem.words.get(address >> 2)
        wanted = SDRAM_END if address == stack_top_var else 0
        if value != wanted:
            check(False, f"zero-initialised data at 0x{address:08x} holds "
                  f"{'nothing' if value is None else hex(value)}, not 0x{wanted:08x}")
            break
    return failures


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    bin_path, elf_path = argv[1:]
    try:
        with open(bin_path, "rb") as f:
            image = f.read()
    except OSError as err:
        print(f"arm_start_test: cannot read {bin_path}: {err}", file=sys.stderr)
        return 1
    syms = read_symbols(elf_path)

    # At the link address; just below and just above it, so that the move
    # overwrites the copy it runs from; one word away; far from it.
    cases = [
        ("at the link address", LINK_ADDRESS),
        ("0x100 below the link address", LINK_ADDRESS - 0x100),
        ("0x100 above the link address", LINK_ADDRESS + 0x100),
        ("4 bytes above the link address", LINK_ADDRESS + 4),
        ("at the start of SDRAM", SDRAM_BASE + 0x1000),
    ]
    passed = failed = 0
    for name, address in cases:
        failures = run_case(image, syms, address)
        if failures:
            failed += 1
            for message in failures:
                print(f"FAIL: started {name} (0x{address:08x}): {message}", file=sys.stderr)
        else:
            passed += 1
    print(f"arm_start_test: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
