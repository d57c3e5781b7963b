#!/usr/bin/env python3
"""An address with no memory behind it stops the simulated board with a
fault naming the address (status 3), as an access no register model covers
does; under AddressSanitizer the sanitizer's report names it instead.

Usage: sim_fault_test.py PATH-TO-VEXMOOR
"""

import os
import subprocess
import sys
import tempfile

SCRIPT = """wait Hit any key to stop autoboot
key enter
wait \\e[0m 
type md 0x10000000+16
wait never
"""


def main():
    sim = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="vexmoor-fault-") as work:
        path = os.path.join(work, "fault.script")
        with open(path, "w") as f:
            f.write(SCRIPT)
        p = subprocess.run([sim, "--script", path], capture_output=True, timeout=60)
    out = (p.stdout + p.stderr).decode("utf-8", "replace")
    plain = "vexmoor-sim: fault: access at 0x10000000: no memory there" in out
    sanitized = "SEGV on unknown address 0x000010000000" in out
    if not (plain or sanitized):
        print(out)
        raise SystemExit("no fault report naming address 0x10000000")
    if "the board stopped (exit status" not in out:
        print(out)
        raise SystemExit("the script did not see the board stop")
    print("fault reported")


if __name__ == "__main__":
    main()
