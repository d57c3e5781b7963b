#!/usr/bin/env python3
"""The jump into a kernel on the emulated board: the demo card's default
boot (the autoboot of the default environment, not stopped) for several
board ids runs the demo kernel after the hand-off. It must print, through
the debug UART, what it received: r0 0, r1 4142, r2 the tree's address (the
hand-off line and record agree), the tree's magic, the variant's model and
the loader's command line, supervisor mode, MMU and data cache off. During
the loader's run the MMU and caches were on (cpuinfo, a console case of
both builds, shows that); the record says they are off at the jump.

Usage: emu_boot_test.py VEXMOOR_EMU DEMO_KERNEL DTB_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MKCARD = os.path.join(HERE, "..", "..", "tools", "mkcard.sh")
BOOTARGS = "console=ttyAMA0,115200  root=/dev/mmcblk0p3 rootfstype=ext3 rootwait"


def model_of(dtb):
    return subprocess.run(["fdtget", dtb, "/", "model"], capture_output=True, text=True,
                          check=True).stdout.strip()


def record(path):
    values = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition(" ")
            values[key] = value
    return values


def main(argv):
    emu, kernel, dtbs = argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory(prefix="vexmoor-emu-boot-") as work:
        card = os.path.join(work, "demo.img")
        subprocess.run([MKCARD, "-k", kernel, "-o", dtbs, card], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for board_id in (0, 3, 6):
            what = "board id %d" % board_id
            run_card = os.path.join(work, "card-%d.img" % board_id)
            shutil.copyfile(card, run_card)
            ho = os.path.join(work, "handoff-%d" % board_id)
            p = subprocess.run([emu, "--sd", run_card, "--board-id", str(board_id), "--kernel", "--handoff", ho],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
            out = p.stdout.decode("utf-8", "replace").replace("\r", "")
            if p.returncode != 0:
                failures.append("%s: exit status %d\n%s" % (what, p.returncode, out[-2000:]
                                                             + p.stderr.decode("utf-8", "replace")))
                continue
            rec = record(os.path.join(ho, "handoff.txt"))
            model = model_of(os.path.join(dtbs, "oftree-vkr2041%d.dtb" % board_id))
            m = re.search(r"kernel starts at 0x40800000 with r0=0x00000000 r1=0x0000102e r2=(0x[0-9a-f]{8})\n", out)
            if not m:
                failures.append("%s: no hand-off line\n%s" % (what, out[-2000:]))
                continue
            r2 = m.group(1)
            want = ["vexmoor demo kernel", "r0=0x00000000", "r1=0x0000102e", "r2=" + r2,
                    "dtb magic=0xd00dfeed", "model=" + model, "bootargs=" + BOOTARGS,
                    "mode=0x00000013", "mmu off", "dcache off", "halting"]
            tail = out[m.end():].split("\n")
            if tail[:len(want)] != want:
                failures.append("%s: the demo kernel printed\n%s\nnot\n%s" % (what, "\n".join(tail[:12]),
                                                                              "\n".join(want)))
            for key, value in (("entry", "0x40800000"), ("r1", "0x0000102e"), ("r2", r2), ("mmu", "off"),
                               ("dcache", "off"), ("interrupts", "masked"), ("mode", "svc")):
                if rec.get(key) != value:
                    failures.append("%s: the record's %s is %r, not %r" % (what, key, rec.get(key), value))
    if failures:
        print("\n".join(failures))
        return 1
    print("the demo kernel ran after the hand-off for three variants")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
