#!/usr/bin/env python3
"""The simulated board on a real terminal (tmux): raw keys reach the loader,
Ctrl-C included, Ctrl-A x leaves the simulation, and the terminal is restored
as it was."""

import os
import shutil
import subprocess
import sys
import tempfile
import time


class Tmux:
    def __init__(self, width=100, height=30):
        self.socket = f"vexmoor-test-{os.getpid()}"
        self.width, self.height = width, height

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def start(self, command):
        self.run("new-session", "-d", "-x", str(self.width), "-y", str(self.height), command)

    def keys(self, *keys):
        self.run("send-keys", "-t", "0", *keys)

    def screen(self):
        return self.run("capture-pane", "-p", "-t", "0").stdout

    def wait_for(self, text, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            screen = self.screen()
            if text in screen:
                return screen
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {text!r}; screen:\n{self.screen()}")

    def kill(self):
        self.run("kill-server", check=False)


def main():
    sim = os.path.abspath(sys.argv[1])
    if not shutil.which("tmux"):
        raise SystemExit("tmux is not installed")
    work = tempfile.mkdtemp(prefix="vexmoor-term-")
    before, after = os.path.join(work, "before"), os.path.join(work, "after")
    t = Tmux()
    try:
        t.start(f"sh -c 'stty -g > {before}; {sim}; echo \"sim-exit=$?\"; stty -g > {after}; sleep 60'")
        t.wait_for("vexmoor:/")
        t.keys("help", "Enter")
        t.wait_for("print online help")
        # Ctrl-C goes to the loader, not to the terminal's line discipline:
        # the shell abandons the line.
        t.keys("C-c")
        t.wait_for("<INTERRUPT>")
        t.keys("devinfo", "Enter")
        t.wait_for("drivers:")
        assert "sim-exit=" not in t.screen(), "the simulation ended on a key meant for the loader"
        # Ctrl-A then x leaves the simulation.
        t.keys("C-a", "x")
        screen = t.wait_for("sim-exit=")
        assert "sim-exit=0" in screen, screen
        t.wait_for("sim-exit=0")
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
