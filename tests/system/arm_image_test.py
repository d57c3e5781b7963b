#!/usr/bin/env python3
"""Checks the board image as the boot ROM, file type detection and the
start code see it: the header at offset 0, the image size, the exception
vector block, the start-up function table in level order and the command
table sorted by name.

Usage: arm_image_test.py [--partial] VEXMOOR_BIN VEXMOOR_ELF

--partial accepts a start-up table that lacks some of the functions of
include/init.h (an image linked before every part of the loader exists);
the order is checked all the same.
"""

import os
import re
import struct
import subprocess
import sys

LINK_ADDRESS = 0x43000000
MAGIC = b"vexmoor\0"
RESERVED_WORD = 0x55555555
RESET_BRANCH = 0x50
VECTOR_BLOCK_SIZE = 0x38
COMMAND_PREFIX = "__vexmoor_cmd_"

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INIT_H = os.path.join(REPO, "include", "init.h")


class Failures:
    def __init__(self):
        self.passed = 0
        self.failed = []

    def check(self, ok, message):
        if ok:
            self.passed += 1
        else:
            self.failed.append(message)
        return ok


def decode_branch(word, address):
    """The target of an ARM B instruction (condition always) at address, or
    None if word is not one."""
    if word & 0xFF000000 != 0xEA000000:
        return None
    offset = word & 0x00FFFFFF
    if offset & 0x00800000:
        offset -= 0x01000000
    return (address + 8 + (offset << 2)) & 0xFFFFFFFF


def decode_ldr_pc(word, address):
    """The address an ARM "ldr pc, [pc, #imm]" at address loads from, or None
    if word is not one."""
    if word & 0xFF7FF000 != 0xE51FF000:
        return None
    imm = word & 0xFFF
    if not word & 0x00800000:
        imm = -imm
    return address + 8 + imm


class Symbols:
    """The ELF's symbol table as nm prints it: names to addresses and sizes,
    and addresses to the (demangled) names of functions."""

    def __init__(self, elf):
        nm = os.environ.get("NM", "arm-none-eabi-nm")
        try:
            raw = subprocess.run([nm, "-S", elf], check=True, capture_output=True, text=True).stdout
            demangled = subprocess.run([nm, "-C", elf], check=True, capture_output=True,
                                       text=True).stdout
        except (OSError, subprocess.CalledProcessError) as err:
            raise SystemExit(f"arm_image_test: cannot read the symbols of {elf}: {err}")
        self.address = {}
        self.size = {}
        for line in raw.splitlines():
            fields = line.split()
            if len(fields) == 4:
                addr, size, _, name = fields
                self.size[name] = int(size, 16)
            elif len(fields) == 3:
                addr, _, name = fields
            else:
                continue
            self.address[name] = int(addr, 16)
        self.functions = {}
        for line in demangled.splitlines():
            match = re.match(r"([0-9a-fA-F]+) ([Tt]) (.*)$", line)
            if match:
                self.functions.setdefault(int(match.group(1), 16), []).append(match.group(3))

    def __contains__(self, name):
        return name in self.address

    def __getitem__(self, name):
        return self.address[name]

    def get(self, name):
        return self.address.get(name)

    def function_names(self, address):
        """Bare names of the functions at address: "vexmoor::mount_root()"
        gives "mount_root"."""
        names = []
        for name in self.functions.get(address, []):
            name = re.sub(r"\(.*\)$", "", name)
            names.append(name.split("::")[-1])
        return names


def read_initcall_order(path):
    """The start-up functions of init.h in the order of its lines, with their
    level and position keys."""
    order = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            match = re.match(r'#define VEXMOOR_INITKEY_(\w+) "(\d\d)\.(\d\d)"', line)
            if match:
                order.append((match.group(1), int(match.group(2)), int(match.group(3))))
    return order


def word_at(image, address):
    offset = address - LINK_ADDRESS
    return struct.unpack_from("<I", image, offset)[0]


def check_header(t, image, syms):
    if not t.check(len(image) >= RESET_BRANCH + 4, f"image of {len(image)} bytes is shorter than its header"):
        return
    words = struct.unpack_from("<21I", image, 0)

    t.check(decode_branch(words[0], 0) == RESET_BRANCH,
            f"word 0x00 (0x{words[0]:08x}) is not a branch to 0x{RESET_BRANCH:02x}")
    for offset in range(0x04, 0x20, 4):
        word = words[offset // 4]
        t.check(decode_branch(word, offset) == offset,
                f"word 0x{offset:02x} (0x{word:08x}) is not a branch to itself")
    t.check(image[0x20:0x28] == MAGIC, f"magic at 0x20 is {image[0x20:0x28]!r}, not {MAGIC!r}")
    t.check(words[0x28 // 4] == LINK_ADDRESS,
            f"link address word is 0x{words[0x28 // 4]:08x}, not 0x{LINK_ADDRESS:08x}")
    t.check("start" in syms and syms["start"] == LINK_ADDRESS,
            "the symbol start is not at the link address")
    for offset in range(0x30, 0x50, 4):
        word = words[offset // 4]
        t.check(word == RESERVED_WORD, f"reserved word 0x{offset:02x} is 0x{word:08x}")

    if t.check("vexmoor_arm_reset_vector" in syms, "no symbol vexmoor_arm_reset_vector"):
        target = decode_branch(words[RESET_BRANCH // 4], RESET_BRANCH)
        wanted = syms["vexmoor_arm_reset_vector"] - LINK_ADDRESS
        t.check(target == wanted,
                f"word 0x50 (0x{words[RESET_BRANCH // 4]:08x}) does not branch to "
                f"vexmoor_arm_reset_vector at offset 0x{wanted:x}")


def check_size(t, image, syms):
    size = struct.unpack_from("<I", image, 0x2C)[0]
    t.check(size == len(image), f"size word {size} differs from the file size {len(image)}")
    if t.check("__bss_start" in syms, "no symbol __bss_start"):
        t.check(size == syms["__bss_start"] - LINK_ADDRESS,
                f"size word {size} differs from __bss_start - start "
                f"({syms['__bss_start'] - LINK_ADDRESS})")
    if "__vexmoor_initcalls_end" in syms:
        t.check(syms["__vexmoor_initcalls_end"] == syms.get("__bss_start"),
                "the start-up table does not end where the zero-initialised data starts")


def check_vectors(t, image, syms):
    if not t.check("__exceptions_start" in syms and "__exceptions_stop" in syms,
                   "no symbols __exceptions_start/__exceptions_stop"):
        return
    start, stop = syms["__exceptions_start"], syms["__exceptions_stop"]
    if not t.check(stop - start == VECTOR_BLOCK_SIZE,
                   f"the exception vector block is 0x{stop - start:x} bytes, not 0x38"):
        return
    if not t.check(LINK_ADDRESS <= start and stop <= LINK_ADDRESS + len(image),
                   "the exception vector block lies outside the image"):
        return
    for slot in range(8):
        address = start + 4 * slot
        word = word_at(image, address)
        what = f"exception vector {slot} at 0x{address:08x} (0x{word:08x})"
        if slot in (0, 5):
            t.check(decode_branch(word, address) == address, f"{what} is not a branch to itself")
            continue
        source = decode_ldr_pc(word, address)
        if not t.check(source is not None and start + 32 <= source < stop,
                       f"{what} does not load pc from the block's address words"):
            continue
        handler = word_at(image, source)
        t.check(bool(syms.function_names(handler)),
                f"{what} jumps to 0x{handler:08x}, which is no function")


def check_initcalls(t, image, syms, partial):
    if not t.check("__vexmoor_initcalls_start" in syms and "__vexmoor_initcalls_end" in syms,
                   "no symbols __vexmoor_initcalls_start/__vexmoor_initcalls_end"):
        return
    start, end = syms["__vexmoor_initcalls_start"], syms["__vexmoor_initcalls_end"]
    if not t.check(LINK_ADDRESS <= start <= end <= LINK_ADDRESS + len(image) and (end - start) % 4 == 0,
                   f"start-up table 0x{start:08x}..0x{end:08x} does not lie inside the image"):
        return

    order = read_initcall_order(INIT_H)
    t.check(len(order) > 0, f"no VEXMOOR_INITKEY_ lines in {INIT_H}")
    keys = [(level, pos) for _, level, pos in order]
    t.check(keys == sorted(keys) and len(set(keys)) == len(keys),
            f"the VEXMOOR_INITKEY_ lines of {INIT_H} are not in ascending key order")
    rank = {name: (i, level) for i, (name, level, _) in enumerate(order)}

    table = []
    for address in range(start, end, 4):
        function = word_at(image, address)
        names = [n for n in syms.function_names(function) if n in rank]
        if not t.check(len(names) == 1,
                       f"start-up table entry at 0x{address:08x} (0x{function:08x}) is not one "
                       f"function of {os.path.basename(INIT_H)}: {syms.function_names(function)}"):
            continue
        name = names[0]
        index, level = rank[name]
        entry = f"__initcall_{name}{level}"
        t.check(entry in syms and syms[entry] == address,
                f"start-up table entry at 0x{address:08x} for {name} is not the symbol {entry}")
        table.append((index, name))

    indices = [index for index, _ in table]
    t.check(indices == sorted(indices) and len(set(indices)) == len(indices),
            "start-up functions out of order: " + ", ".join(name for _, name in table))
    if not partial:
        missing = [name for name, _, _ in order if name not in {n for _, n in table}]
        t.check(not missing, "start-up functions missing from the table: " + ", ".join(missing))


def check_commands(t, image, syms):
    if not t.check("__vexmoor_cmd_start" in syms and "__vexmoor_cmd_end" in syms,
                   "no symbols __vexmoor_cmd_start/__vexmoor_cmd_end"):
        return
    start, end = syms["__vexmoor_cmd_start"], syms["__vexmoor_cmd_end"]
    if not t.check(LINK_ADDRESS <= start <= end <= LINK_ADDRESS + len(image),
                   f"command table 0x{start:08x}..0x{end:08x} does not lie inside the image"):
        return
    records = sorted((syms[name], name[len(COMMAND_PREFIX):], syms.size.get(name, 0))
                     for name in syms.address
                     if name.startswith(COMMAND_PREFIX) and name not in
                     ("__vexmoor_cmd_start", "__vexmoor_cmd_end") and start <= syms[name] < end)
    if not t.check(records, "the command table is empty"):
        return

    # The linker sorts the sections .vexmoor_cmd.<name> by name, byte by byte.
    names = [name for _, name, _ in records]
    t.check(names == sorted(names, key=lambda n: n.encode()),
            "command table not sorted by section name: " + ", ".join(names))
    # The records tile the table, so that the start code walks every one.
    position = start
    for address, name, size in records:
        t.check(size > 0 and address == position,
                f"command record {name} at 0x{address:08x} (size {size}) does not follow "
                f"the previous one at 0x{position:08x}")
        position = address + size
    t.check(position == end, f"the last command record ends at 0x{position:08x}, not at the "
            f"table end 0x{end:08x}")


def main(argv):
    args = argv[1:]
    partial = "--partial" in args
    args = [a for a in args if a != "--partial"]
    if len(args) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    bin_path, elf_path = args
    try:
        with open(bin_path, "rb") as f:
            image = f.read()
    except OSError as err:
        print(f"arm_image_test: cannot read {bin_path}: {err}", file=sys.stderr)
        return 1
    syms = Symbols(elf_path)

    t = Failures()
    check_header(t, image, syms)
    check_size(t, image, syms)
    check_vectors(t, image, syms)
    check_initcalls(t, image, syms, partial)
    check_commands(t, image, syms)

    for message in t.failed:
        print(f"FAIL: {message}", file=sys.stderr)
    print(f"arm_image_test: {t.passed} passed, {len(t.failed)} failed")
    return 1 if t.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
