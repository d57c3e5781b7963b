#!/usr/bin/env python3
"""Tab completion in a real terminal (tmux, 80 x 25) on the simulated board
with a card: commands, scripts of PATH, files and directories (also on the
card's ext partition, read through its automount), device names for
devinfo, partitions for delpart, variables after "$", commands again after
";" and "&&"; a second Tab lists the candidates in the columns the listing
rule gives, and the line is drawn again with the cursor where it was.

Usage: completion_terminal_test.py PATH-TO-VEXMOOR PATH-TO-ENVTOOL
"""

import os
import shutil
import sys
import tempfile

from env_card import make_card
from tmux_session import Tmux

PROMPT = "vexmoor:/ "


def columns(candidates):
    """The rows the listing rule makes: the longest candidate plus 4 wide,
    80 // (width + 1) of them a row (trailing blanks as tmux drops them)."""
    width = max(len(c) for c in candidates) + 4
    per_row = max(1, 80 // (width + 1))
    rows = []
    for i in range(0, len(candidates), per_row):
        rows.append("".join(c.ljust(width) for c in candidates[i:i + per_row]).rstrip())
    return rows


class Session:
    def __init__(self, t):
        self.t = t

    def line_is(self, text, column=None):
        self.t.wait_line(text, column)

    def type_tab(self, text, tabs=1):
        self.t.text(text)
        for _ in range(tabs):
            self.t.keys("Tab")

    def clear(self):
        self.t.keys("C-c")
        self.line_is(PROMPT)

    def listing(self, typed, shown=None, tabs=2):
        """Types the line and Tabs until the candidates are listed; returns
        the listed rows, checking that the line (as completed: shown) is
        drawn again below them with the cursor at its end."""
        shown = typed if shown is None else shown
        self.type_tab(typed, tabs)
        self.line_is(PROMPT + shown)
        lines = self.t.screen_lines()
        _, y = self.t.cursor()
        # The rows between the line as typed and the line drawn again.
        start = max(i for i in range(y) if lines[i].rstrip() == (PROMPT + shown).rstrip())
        return [l.rstrip() for l in lines[start + 1:y]]


def main():
    sim, envtool = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not shutil.which("tmux"):
        raise SystemExit("tmux is not installed")
    work = tempfile.mkdtemp(prefix="vexmoor-complete-")
    t = Tmux(80, 25)
    try:
        card = make_card(work, envtool, {})
        t.start(f"sh -c 'TERM=xterm {sim} --sd {card}; sleep 60'")
        t.wait_text("Hit any key to stop autoboot")
        t.keys("Enter")
        t.wait_text("VKR-20410:/")
        t.text("PS1='vexmoor:\\w '")
        t.keys("Enter")
        s = Session(t)
        s.line_is(PROMPT)

        # A single command, with its blank.
        s.type_tab("hel")
        s.line_is(PROMPT + "help ")
        s.clear()

        # A directory gets "/"; Enter runs the completed line.
        s.type_tab("cd /en")
        s.line_is(PROMPT + "cd /env/")
        t.keys("Enter")
        s.line_is("vexmoor:/env ")
        t.text("cd /")
        t.keys("Enter")
        s.line_is(PROMPT)

        # "$glo": the first Tab inserts "bal.", the second nothing, the
        # third lists every parameter of global with "$" and a blank.
        s.type_tab("echo $glo")
        s.line_is(PROMPT + "echo $global.")
        t.keys("Tab")
        s.line_is(PROMPT + "echo $global.")
        t.keys("C-c")
        s.line_is(PROMPT)
        rows = s.listing("echo $glo", "echo $global.", tabs=3)
        names = " ".join(rows).split()
        assert all(n.startswith("$global.") for n in names), rows
        for wanted in ("$global.editcmd", "$global.hostname", "$global.autoboot_timeout"):
            assert wanted in names, (wanted, rows)
        assert rows == columns([n + " " for n in names]), rows
        s.clear()

        # Several commands: nothing in common after "m"; the second Tab
        # lists them (and the device parameters that begin so), and the
        # line is drawn again with the cursor at its end.
        rows = s.listing("m")
        names = " ".join(rows).split()
        for wanted in ("md", "memcmp", "memcpy", "mkdir", "mount", "mw", "mtdparts-add"):
            assert wanted in names, (wanted, rows)
        s.clear()

        # The cursor inside the line: only the text before it counts, and
        # after a listing the cursor goes back to where it was.
        t.text("cat /env/con tail")
        t.keys("Left", "Left", "Left", "Left", "Left", "Tab")
        s.line_is(PROMPT + "cat /env/config tail", len(PROMPT + "cat /env/config"))
        t.keys("Tab", "Tab")
        s.line_is(PROMPT + "cat /env/config tail", len(PROMPT + "cat /env/config"))
        lines = t.screen_lines()
        _, y = t.cursor()
        assert lines[y - 1].rstrip() == columns(["/env/config ", "/env/config-board "])[0], lines
        s.clear()

        # After ";" and "&&" a command again.
        s.type_tab("ls; ec")
        s.line_is(PROMPT + "ls; echo ")
        s.clear()
        s.type_tab("true && hel")
        s.line_is(PROMPT + "true && help ")
        s.clear()

        # A script of PATH.
        s.type_tab("_boot_l")
        s.line_is(PROMPT + "_boot_list ")
        s.clear()

        # devinfo: device names. delpart: the card's partitions, not the
        # card itself.
        s.type_tab("devinfo mci")
        s.line_is(PROMPT + "devinfo mci0 ")
        s.clear()
        s.type_tab("delpart dis")
        s.line_is(PROMPT + "delpart disk0.")
        t.keys("C-c")
        s.line_is(PROMPT)
        rows = s.listing("delpart disk0.")
        assert rows == columns(["disk0.0 ", "disk0.1 ", "disk0.2 "]), rows
        s.clear()

        # A variable of the shell after "$".
        s.type_tab("echo $PA")
        s.line_is(PROMPT + "echo $PATH ")
        t.keys("Enter")
        t.wait_text("/env/bin")
        s.line_is(PROMPT)

        # Names read from the card's ext partition (mounted first: the
        # mount's message would land in the line).
        t.text("ls /mnt/disk0.2")
        t.keys("Enter")
        t.wait_text("boot")
        s.line_is(PROMPT)
        s.type_tab("ls /mnt/disk0.2/bo")
        s.line_is(PROMPT + "ls /mnt/disk0.2/boot/")
        t.keys("Tab")
        s.line_is(PROMPT + "ls /mnt/disk0.2/boot/")
        t.text("zI")
        t.keys("Tab")
        s.line_is(PROMPT + "ls /mnt/disk0.2/boot/zImage-vkr20410 ")
        t.keys("Enter")
        t.wait_text("/mnt/disk0.2/boot/zImage-vkr20410")
        s.line_is(PROMPT)
    finally:
        t.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("completion terminal test passed")


if __name__ == "__main__":
    main()
