#!/usr/bin/env python3
"""Exceptions on the emulated board, end to end, from the vectors the image
installs itself (high vectors at 0xffff0000 through the MMU): a read of
address 0 (the first page is left invalid), a read where nothing is, an
undefined instruction and a software interrupt (in the code of the
commands true and false, then run) each print their report with
the registers, "Flags: ... Mode SVC_32", and panic, after which the board
resets and starts again. (The two instructions are planted in a copy of
the image, at the first instruction of do_true and do_false: the loader
refuses writes onto its own code.) The vector page holds the image's vector block.
Also the emulator's alignment check (an unaligned word read with the
control register's alignment bit on stops the run, naming the access) and
its test 8250 (--uart8250: its line status reads idle, what is written to
its transmit register is printed).

Usage: emu_exception_test.py VEXMOOR_EMU VEXMOOR_ELF (with VEXMOOR_ELF.bin next to it)
"""

import os
import re
import subprocess
import sys
import tempfile

from console_play import play, preamble, typed


def play_on(board, work, steps, timeout=120):
    """Plays the preamble and the steps on the board command line; the
    exit status, the console transcript and what the emulator printed."""
    script = os.path.join(work, "run.script")
    transcript = os.path.join(work, "transcript")
    with open(script, "w") as f:
        f.write(preamble() + steps)
    proc = subprocess.run(board + ["--script", script, "--transcript", transcript], capture_output=True,
                          timeout=timeout)
    text = open(transcript, "rb").read().decode("utf-8", "replace").replace("\r", "") \
        if os.path.exists(transcript) else ""
    return proc.returncode, text, (proc.stdout + proc.stderr).decode("utf-8", "replace")

UDF = 0xE7F000F0      # permanently undefined
SWI = 0xEF000000      # swi 0


def symbols(elf):
    out = subprocess.run(["arm-none-eabi-nm", "-C", elf], capture_output=True, text=True, check=True).stdout
    syms = {}
    for line in out.splitlines():
        parts = line.split(maxsplit=2)
        if len(parts) == 3:
            syms[parts[2]] = int(parts[0], 16)
    return syms


REPORT = re.compile(
    r"pc : \[<([0-9a-f]{8})>\]    lr : \[<[0-9a-f]{8}>\]\n"
    r"sp : ([0-9a-f]{8})  ip : [0-9a-f]{8}  fp : [0-9a-f]{8}\n"
    r"r10: [0-9a-f]{8}  r9 : [0-9a-f]{8}  r8 : [0-9a-f]{8}\n"
    r"r7 : [0-9a-f]{8}  r6 : [0-9a-f]{8}  r5 : [0-9a-f]{8}  r4 : [0-9a-f]{8}\n"
    r"r3 : [0-9a-f]{8}  r2 : [0-9a-f]{8}  r1 : [0-9a-f]{8}  r0 : [0-9a-f]{8}\n"
    r"Flags: [nN][zZ][cC][vV]  IRQs off  FIQs off  Mode SVC_32\n"
    r"\nno stack data available\n")


def check_report(text, first_line, pc, failures, what):
    at = text.find(first_line + "\n")
    if at < 0:
        failures.append("%s: no %r" % (what, first_line))
        return
    m = REPORT.match(text, at + len(first_line) + 1)
    if not m:
        failures.append("%s: no register report after %r:\n%s" % (what, first_line, text[at:at + 600]))
        return
    if pc is not None and int(m.group(1), 16) != pc:
        failures.append("%s: pc %s, not 0x%08x" % (what, m.group(1), pc))
    sp = int(m.group(2), 16)
    if not 0x47FF8000 <= sp < 0x48000000:
        failures.append("%s: sp 0x%08x is not on the loader's stack" % (what, sp))
    # The panic resets the board: it starts afresh.
    if text.find("Board: Tarnwell VKR-20410", m.end()) < 0:
        failures.append("%s: the board did not start again after the panic" % what)


def main(argv):
    emu, elf = argv[1:3]
    syms = symbols(elf)
    do_true = syms["vexmoor::do_true(int, char**)"]
    do_false = syms["vexmoor::do_false(int, char**)"]
    vectors = syms["__exceptions_start"]
    with open(elf + ".bin", "rb") as f:
        image = f.read()
    planted = bytearray(image)
    for addr, word in ((do_true, UDF), (do_false, SWI)):
        planted[addr - 0x43000000:addr - 0x43000000 + 4] = word.to_bytes(4, "little")
    failures = []
    cases = [
        ("a null pointer read", "type md 0x0+4\n",
         "unable to handle NULL pointer dereference at address 0x00000000", None),
        ("a read where nothing is", "type md 0x10000000+4\n",
         "unable to handle paging request at address 0x10000000", None),
        # The pc saved is where execution would go on: after the instruction.
        ("an undefined instruction", "type true\n", "undefined instruction", do_true + 4),
        ("a software interrupt", "type false\n", "software interrupt", do_false + 4),
    ]
    with tempfile.TemporaryDirectory(prefix="vexmoor-emu-exc-") as work:
        planted_bin = os.path.join(work, "planted.bin")
        with open(planted_bin, "wb") as f:
            f.write(planted)
        board = [emu, "--image", planted_bin, "--elf", elf]
        for what, steps, first_line, pc in cases:
            status, text, out = play_on(board, work, steps + "wait Board: Tarnwell\nwait Hit any key\n")
            if status != 0:
                failures.append("%s: exit status %d\n%s" % (what, status, out[-2000:]))
                continue
            check_report(text, first_line, pc, failures, what)

        # The vector page is the image's vector block.
        status, text, out = play(emu, work, [], typed("md -b 0xffff0000+0x38"))
        got = bytearray()
        for line in text.splitlines():
            if line.startswith("ffff00"):
                got += bytes(int(b, 16) for b in line[10:58].split())
        want = image[vectors - 0x43000000:vectors - 0x43000000 + 0x38]
        if status != 0 or bytes(got[:0x38]) != want:
            failures.append("the vector page does not hold the image's vector block")

        # The alignment check: set the control register's A bit, then read a
        # word at an odd address.
        code = [0xEE110F10, 0xE3800002, 0xEE010F10, 0xE3A01101, 0xE5912001, 0xEAFFFFFE]
        tiny = os.path.join(work, "unaligned.bin")
        with open(tiny, "wb") as f:
            f.write(b"".join(w.to_bytes(4, "little") for w in code))
        p = subprocess.run([emu, "--image", tiny, "--elf", tiny, "--load-addr", "0x40000000"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        err = p.stderr.decode("utf-8", "replace")
        if p.returncode != 3 or "alignment fault: 4-byte read at 0x40000001 (pc 0x40000010)" not in err:
            failures.append("unaligned read not stopped (status %d): %s" % (p.returncode, err))

        # The test 8250 of --uart8250: what is written to its transmit
        # register reaches the console (a script waits for it).
        code = [0xE3A00207, 0xE3A01048, 0xE5801000, 0xE5902014, 0xE3520060, 0x13A01021, 0x03A01069,
                0xE5801000, 0xEE070F90, 0xEAFFFFFE]
        tiny = os.path.join(work, "uart.bin")
        with open(tiny, "wb") as f:
            f.write(b"".join(w.to_bytes(4, "little") for w in code))
        script = os.path.join(work, "uart.script")
        with open(script, "w") as f:
            f.write("limit 1\nwait Hi\n")
        transcript = os.path.join(work, "uart.txt")
        p = subprocess.run([emu, "--image", tiny, "--elf", tiny, "--load-addr", "0x40000000",
                            "--uart8250", "0x70000000", "--script", script, "--transcript", transcript],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        printed = open(transcript, "rb").read() if os.path.exists(transcript) else b""
        if p.returncode != 0 or printed != b"Hi":
            failures.append("the test 8250: status %d, printed %r" % (p.returncode, printed))

    if failures:
        print("\n".join(failures))
        return 1
    print("null pointer, paging request, undefined instruction, software interrupt and alignment checked")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
