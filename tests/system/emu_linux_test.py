#!/usr/bin/env python3
"""A real kernel on the emulated board: Debian's armel linux-image-*-marvell
(fetched with apt-get download by tools/fetch-armel-kernel.sh into the build
folder) on the demo card with the variants' trees, booted by the loader's
boot script for a variant, with earlycon=uart8250,mmio32,ADDR added to the
command line, ADDR being the emulator's test-only 8250 (--uart8250). The
kernel must print "Booting Linux on physical CPU 0x0", its "Linux version",
"Machine model: " with the variant's model, "Kernel command line: " with
exactly the loader's command line, and its memory report for the 128 MiB
bank. (It has no driver of the SoC and no timer: it stops later, in its
delay calibration.) Exit status 77 when the kernel cannot be fetched.

Usage: emu_linux_test.py VEXMOOR_EMU DTB_DIR KERNEL_DIR
"""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
UART = 0x70000000
BOARD_ID = 3
SKIP = 77


def main(argv):
    emu, dtbs, kernel_dir = argv[1:4]
    fetch = subprocess.run([os.path.join(TOOLS, "fetch-armel-kernel.sh"), kernel_dir], capture_output=True,
                           text=True)
    if fetch.returncode != 0:
        print("the armel kernel could not be fetched:\n" + fetch.stdout + fetch.stderr)
        return SKIP
    package = fetch.stdout.strip()
    model = subprocess.run(["fdtget", os.path.join(dtbs, "oftree-vkr2041%d.dtb" % BOARD_ID), "/", "model"],
                           capture_output=True, text=True, check=True).stdout.strip()
    with tempfile.TemporaryDirectory(prefix="vexmoor-emu-linux-") as work:
        card = os.path.join(work, "card.img")
        subprocess.run([os.path.join(TOOLS, "mkcard.sh"), "-k", os.path.join(kernel_dir, "vmlinuz"), "-o", dtbs,
                        card], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        script = os.path.join(work, "linux.script")
        with open(script, "w") as f:
            f.write("limit 20\n"
                    "wait Hit any key to stop autoboot\n"
                    "key enter\n"
                    "wait \\e[0m \n"
                    "type global linux.bootargs.earlycon=earlycon=uart8250,mmio32,0x%08x\n"
                    "wait \\e[0m \n"
                    "type boot\n"
                    "wait kernel starts at\n"
                    "wait Memory: \n"
                    "wait \\n\n" % UART)
        transcript = os.path.join(work, "transcript")
        p = subprocess.run([emu, "--sd", card, "--board-id", str(BOARD_ID), "--kernel", "--uart8250", hex(UART),
                            "--script", script, "--transcript", transcript], capture_output=True, timeout=900)
        text = open(transcript, "rb").read().decode("utf-8", "replace") if os.path.exists(transcript) else ""
    failures = []
    if p.returncode != 0:
        failures.append("exit status %d:\n%s" % (p.returncode, (p.stdout + p.stderr).decode("utf-8", "replace")[-4000:]))
    m = re.search(r"^commandline: (.*)$", text, re.M)
    cmdline = m.group(1) if m else None
    if cmdline is None or "earlycon=uart8250,mmio32,0x%08x" % UART not in cmdline:
        failures.append("the loader printed no command line with the early console")
    kernel = text[text.find("kernel starts at"):]
    want = [r"\] Booting Linux on physical CPU 0x0\n",
            r"\] Linux version \S+-marvell ",
            r"\] OF: fdt: Machine model: %s\n" % re.escape(model),
            r"\] Kernel command line: %s\n" % re.escape(cmdline or "?"),
            r"\] Memory: \d+K/131072K available"]
    for w in want:
        if not re.search(w, kernel):
            failures.append("the kernel did not print %r" % w)
    if failures:
        print("\n".join(failures))
        print(kernel[-3000:])
        return 1
    print("%s booted on the emulated board with the %s tree" % (package, model))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
