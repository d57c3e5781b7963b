#!/usr/bin/env python3
"""The board image's start path on the emulated board: loaded below, at and
above its link address (two of them overlapping the link range, so the move
must survive running from a range it overwrites, one near the top of SDRAM
under the stack), with SDRAM full of a pattern at power-on, the image must
arrive at its link address intact, clear its zero-initialised data (a
global left holding the pattern would break the start-up), and bring the
same console as the run loaded at the link address.

Usage: emu_start_test.py VEXMOOR_EMU VEXMOOR_BIN VEXMOOR_ELF
"""

import os
import subprocess
import sys
import tempfile

from console_play import PROMPT, preamble, typed

LINK_ADDRESS = 0x43000000
LOAD_ADDRESSES = [0x40000000, 0x42FF0000, 0x43000000, 0x43010000, 0x44000000, 0x47F00000]


def symbols(elf):
    out = subprocess.run(["arm-none-eabi-nm", elf], capture_output=True, text=True, check=True).stdout
    syms = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            syms[parts[2]] = int(parts[0], 16)
    return syms


def hexdump_bytes(text, start, count):
    """The bytes of md -b lines from start on."""
    data = bytearray()
    for line in text.splitlines():
        head, sep, rest = line.partition(": ")
        if not sep:
            continue
        try:
            addr = int(head, 16)
        except ValueError:
            continue
        if addr != start + len(data) or len(data) >= count:
            continue
        for item in rest[:48].split():
            if len(item) == 2:
                data.append(int(item, 16))
    return bytes(data[:count])


def run(emu, work, load, fill, steps):
    script = os.path.join(work, "start.script")
    transcript = os.path.join(work, "transcript")
    with open(script, "w") as f:
        f.write(preamble() + steps)
    args = [emu, "--load-addr", hex(load), "--script", script, "--transcript", transcript]
    if fill is not None:
        args += ["--ram-fill", hex(fill)]
    p = subprocess.run(args, capture_output=True, timeout=120)
    text = open(transcript, "rb").read().decode("utf-8", "replace") if os.path.exists(transcript) else ""
    return p.returncode, text, (p.stdout + p.stderr).decode("utf-8", "replace")


def main(argv):
    emu, binary, elf = argv[1:4]
    image = open(binary, "rb").read()
    syms = symbols(elf)
    bss_start, bss_stop = syms["__bss_start"], syms["__bss_stop"]
    size = bss_start - LINK_ADDRESS
    # The header, the middle and the end (the start-up function table) of
    # the image at its link address, and the start of the cleared data.
    ranges = [(LINK_ADDRESS, 0x58), (LINK_ADDRESS + size // 2, 0x40), (bss_start - 0x40, 0x40)]
    steps = ""
    for start, count in ranges:
        steps += typed("md -b 0x%x+0x%x" % (start, count))
    steps += typed("version")
    steps += typed("md -l 0x%x+0x40" % bss_start)

    failures = []
    reference = None
    with tempfile.TemporaryDirectory(prefix="vexmoor-emu-start-") as work:
        for load in LOAD_ADDRESSES:
            for fill in (None, 0xA5):
                status, text, out = run(emu, work, load, fill, steps)
                what = "loaded at 0x%08x%s" % (load, ", SDRAM filled with 0xa5" if fill else "")
                if status != 0:
                    failures.append("%s: exit status %d\n%s" % (what, status, out[-3000:]))
                    continue
                for start, count in ranges:
                    got = hexdump_bytes(text, start, count)
                    want = image[start - LINK_ADDRESS:start - LINK_ADDRESS + count]
                    if got != want:
                        failures.append("%s: the image at 0x%08x is not intact" % (what, start))
                # Everything after the banner must read the same from any load address.
                console = text[text.index("Board:"):] if "Board:" in text else text
                if reference is None:
                    reference = console
                elif console != reference:
                    failures.append("%s: the console differs from the run at the link address" % what)
    if failures:
        print("\n".join(failures))
        return 1
    print("the image started from %d load addresses, with and without a filled SDRAM" % len(LOAD_ADDRESSES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
