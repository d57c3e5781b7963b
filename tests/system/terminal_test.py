#!/usr/bin/env python3
"""The simulated board on a real terminal (tmux): raw keys reach the loader,
Ctrl-C included, Ctrl-A x leaves the simulation, and the terminal is restored
as it was."""

import os
import shutil
import sys
import tempfile
import time

from tmux_session import Tmux


def main():
    sim = os.path.abspath(sys.argv[1])
    if not shutil.which("tmux"):
        raise SystemExit("tmux is not installed")
    work = tempfile.mkdtemp(prefix="vexmoor-term-")
    before, after = os.path.join(work, "before"), os.path.join(work, "after")
    t = Tmux()
    try:
        t.start(f"sh -c 'stty -g > {before}; {sim}; echo \"sim-exit=$?\"; stty -g > {after}; sleep 60'")
        # The default environment counts down to its autoboot: a key
        # stops it at the prompt.
        t.wait_text("Hit any key to stop autoboot")
        t.keys("Enter")
        t.wait_text("VKR-20410:/")
        t.keys("help", "Enter")
        t.wait_text("print online help")
        # Ctrl-C goes to the loader, not to the terminal's line discipline:
        # the shell abandons the line.
        t.keys("C-c")
        t.wait_text("<INTERRUPT>")
        t.keys("devinfo", "Enter")
        t.wait_text("drivers:")
        assert "sim-exit=" not in t.screen(), "the simulation ended on a key meant for the loader"
        # Ctrl-A then x leaves the simulation.
        t.keys("C-a", "x")
        t.wait_text("sim-exit=")
        assert "sim-exit=0" in t.screen(), t.screen()
        t.wait_text("sim-exit=0")
        deadline = time.time() + 10
        # The file exists as soon as the shell opens it, before stty has
        # written to it.
        while not (os.path.exists(after) and os.path.getsize(after)) and time.time() < deadline:
            time.sleep(0.05)
        with open(before) as f1, open(after) as f2:
            b, a = f1.read().strip(), f2.read().strip()
        assert b == a, f"terminal settings not restored:\nbefore {b}\nafter  {a}"
    finally:
        t.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("terminal test passed")


if __name__ == "__main__":
    main()
