#!/usr/bin/env python3
"""The screen editor in a real terminal (tmux) on the simulated board with a
card whose environment holds test scripts. At 80 x 25, edit: the title, the
window and the cursor through cursor keys, Home/End, Page Up/Down, tabs,
insertion and deletion across line ends, scrolling both ways and sideways;
save, cat shows the change, quit without saving changes nothing, the
terminal works afterwards, and after saveenv and a reset the change is
still there. At 100 x 30, sedit (as global.editcmd names it): the terminal
answers the size query and scrolls its own region both ways. The saved
environment is then read from the card with the host tool: unchanged files
come back byte for byte.

Usage: screen_editor_terminal_test.py PATH-TO-VEXMOOR PATH-TO-ENVTOOL
"""

import os
import shutil
import sys
import tempfile

from env_card import make_card, read_env
from tmux_session import Tmux

PROMPT = "vexmoor:/ "
TITLE_END = "<ctrl-d>: Save and quit <ctrl-c>: quit"

LONG = "L" + "".join(f"{i:03d}," for i in range(1, 38)) + "tail"  # 153 characters
LINES = [f"line {i:02d}" for i in range(1, 61)]
LINES[4] = "\tafter a tab"
LINES[9] = LONG
FILES = {
    "data/lines": ("\n".join(LINES) + "\n").encode(),
    "data/short": b"first\nsecond\nthird\n",
    "data/nonl": b"no line end",
    "data/empty": b"",
    "data/nul": b"a\0b\n",
}


class Screen:
    def __init__(self, t):
        self.t = t

    def line_is(self, text, column=None):
        self.t.wait_line(text, column)

    def cursor_at(self, x, y):
        self.t.wait_for(lambda lines: self.t.cursor() == (x, y), f"the cursor at {x},{y}")

    def rows(self, expected):
        """expected maps screen rows to their text (trailing blanks aside)."""
        def shown(lines):
            return all(r < len(lines) and lines[r].rstrip() == text.rstrip()
                       for r, text in expected.items())
        self.t.wait_for(shown, f"rows {expected}")

    def command(self, text):
        self.t.text(text)
        self.t.keys("Enter")

    def prompt(self):
        self.line_is(PROMPT)


def start(t, sim, card):
    t.start(f"sh -c 'TERM=xterm {sim} --sd {card}; echo sim-exit=$?; sleep 60'")
    boot(t)


def boot(t):
    t.wait_text("Hit any key to stop autoboot")
    t.keys("Enter")
    t.wait_text("VKR-20410:/")
    t.text("PS1='vexmoor:\\w '")
    t.keys("Enter")
    Screen(t).prompt()


def window(first, height):
    """The text rows of a window that starts at line number first."""
    shown = {}
    for row in range(height):
        n = first + row
        text = LINES[n - 1].replace("\t", " " * 8) if n <= len(LINES) else "~"
        shown[1 + row] = text[:80] if n != 10 else text
    return shown


def session_80x25(sim, card):
    t = Tmux(80, 25)
    try:
        start(t, sim, card)
        s = Screen(t)

        s.command("edit /env/data/lines")
        t.wait_text(TITLE_END)
        title = t.screen_lines()[0]
        assert title.startswith(" /env/data/lines" + " " * 10), title
        expected = window(1, 24)
        expected[10] = LONG[:80]
        s.rows(expected)
        s.cursor_at(0, 1)

        # Cursor keys, End, Home.
        t.keys("Down", "Down", "Down")
        s.cursor_at(0, 4)
        t.keys("End")
        s.cursor_at(7, 4)
        t.keys("Home")
        s.cursor_at(0, 4)
        # Down onto the tab: the screen column is kept, End goes past the
        # expanded tab, Up keeps the column where the line allows.
        t.keys("Down")
        s.cursor_at(0, 5)
        t.keys("End")
        s.cursor_at(19, 5)
        t.keys("Up")
        s.cursor_at(7, 4)

        # Page Down: 23 lines on (line 27), the window follows with the
        # cursor on its last row; Page Up back to line 04 at the top.
        t.keys("PageDown")
        s.rows({1: "line 04", 24: "line 27"})
        s.cursor_at(7, 24)
        t.keys("PageUp")
        s.rows({1: "line 04", 24: "line 27"})
        s.cursor_at(7, 1)
        # One more line up scrolls the window down by one.
        t.keys("Up")
        s.rows({1: "line 03", 2: "line 04", 24: "line 26"})
        s.cursor_at(7, 1)

        # Insertion, and deletion across line ends: Delete at the end joins
        # the next line, Enter splits it again, Backspace at the start of
        # a line joins it to the one above, Enter splits once more.
        t.keys("Home")
        t.text("A")
        s.rows({1: "Aline 03"})
        t.keys("End", "DC")
        s.rows({1: "Aline 03line 04", 2: "        after a tab"})
        s.cursor_at(8, 1)
        t.keys("Enter")
        s.rows({1: "Aline 03", 2: "line 04"})
        s.cursor_at(0, 2)
        t.keys("BSpace")
        s.rows({1: "Aline 03line 04", 2: "        after a tab"})
        s.cursor_at(8, 1)
        t.keys("Enter")
        s.rows({1: "Aline 03", 2: "line 04", 3: "        after a tab"})

        # Sideways: the end of the long line (line 10, row 8) scrolls
        # every row; the cursor stays in the last column.
        t.keys("Down", "Down", "Down", "Down", "Down", "Down")
        s.cursor_at(0, 8)
        t.keys("End")
        scrcol = len(LONG) - 79
        s.rows({8: LONG[scrcol:], 7: ""})
        s.cursor_at(79, 8)
        t.keys("Home")
        s.rows({8: LONG[:80], 7: "line 09"})
        s.cursor_at(0, 8)

        # To the last line (Page Down stops there) and past the end of
        # the text, "~".
        t.keys("PageDown", "PageDown", "PageDown")
        s.rows({24: "line 60"})
        t.keys("End")
        t.text(" end")
        s.rows({24: "line 60 end"})
        t.keys("PageUp")
        t.keys("PageUp")
        t.keys("PageDown", "PageDown", "PageDown")
        t.keys("Down")
        s.rows({24: "line 60 end"})

        # Save: the screen is given back; the terminal is usable.
        t.keys("C-d")
        s.prompt()
        assert TITLE_END not in t.screen(), t.screen()
        s.command("echo usable")
        t.wait_text("usable")
        s.prompt()

        # cat shows a change; quitting without saving changes nothing.
        s.command("edit /env/data/short")
        t.wait_text(TITLE_END)
        s.rows({1: "first", 2: "second", 3: "third", 4: "~", 24: "~"})
        t.keys("Down", "End")
        t.text("!")
        s.rows({2: "second!"})
        t.keys("C-d")
        s.prompt()
        s.command("cat /env/data/short")
        t.wait_for(lambda lines: [l.rstrip() for l in lines[-4:-1]] == ["first", "second!", "third"],
                   "the changed file")
        s.prompt()
        s.command("edit /env/data/short")
        t.wait_text(TITLE_END)
        t.text("junk")
        t.keys("Enter", "DC", "DC")
        s.rows({1: "junk", 2: "rst"})
        t.keys("C-c")
        s.prompt()
        s.command("cat /env/data/short")
        t.wait_for(lambda lines: [l.rstrip() for l in lines[-4:-1]] == ["first", "second!", "third"],
                   "the file unchanged")
        s.prompt()

        # A file with a NUL byte is refused.
        s.command("edit /env/data/nul")
        t.wait_text("could not edit /env/data/nul: it contains NUL bytes")
        s.prompt()

        # Unchanged files saved as they are; a new file made on save.
        for name in ("nonl", "empty"):
            s.command(f"edit /env/data/{name}")
            t.wait_text(TITLE_END)
            t.keys("C-d")
            s.prompt()
        s.command("edit /env/config")
        t.wait_text(TITLE_END)
        t.keys("PageDown", "PageDown", "C-d")
        s.prompt()
        s.command("edit /env/data/new")
        t.wait_text(TITLE_END)
        s.rows({1: "", 2: "~"})
        t.text("created")
        t.keys("C-d")
        s.prompt()

        # Saved to the card, kept across a reset.
        s.command("saveenv")
        s.prompt()
        s.command("reset")
        boot(t)
        s.command("cat /env/data/short")
        t.wait_for(lambda lines: [l.rstrip() for l in lines[-4:-1]] == ["first", "second!", "third"],
                   "the change after the reset")
        s.prompt()
        t.keys("C-a", "x")
        t.wait_text("sim-exit=0")
    finally:
        t.kill()


def session_100x30(sim, card):
    t = Tmux(100, 30)
    try:
        start(t, sim, card)
        s = Screen(t)
        # global.editcmd names the editor: sedit, which asks the terminal
        # for its size; tmux answers 30 rows of 100 columns.
        s.command("echo $global.editcmd")
        t.wait_text("sedit")
        s.prompt()
        s.command("$global.editcmd /env/data/lines")
        t.wait_text(TITLE_END)
        saved = [l if i != 2 else "Aline 03" for i, l in enumerate(LINES)]
        saved[59] = "line 60 end"

        def rows_from(first):
            shown = {}
            for row in range(29):
                text = saved[first - 1 + row].replace("\t", " " * 8)
                shown[1 + row] = text[:100]
            return shown
        s.rows(rows_from(1))
        assert t.screen_lines()[10].rstrip() == LONG[:100], "the window is not 100 columns wide"

        # Down to the last row, one more: the terminal scrolls the region
        # up and the new bottom row is drawn.
        t.keys(*["Down"] * 28)
        s.cursor_at(0, 29)
        t.keys("Down")
        s.rows(rows_from(2))
        s.cursor_at(0, 29)
        # Back to the top row, one more up: the region scrolls down, the
        # top row is drawn and the bottom row keeps its line.
        t.keys(*["Up"] * 28)
        s.cursor_at(0, 1)
        t.keys("Up")
        s.rows(rows_from(1))
        s.cursor_at(0, 1)
        t.keys("PageDown", "PageDown")
        s.rows(rows_from(29))
        t.keys("PageUp", "PageUp")
        s.rows(rows_from(1))

        t.keys("End")
        t.text("!")
        s.rows({1: "line 01!"})
        t.keys("C-d")
        s.prompt()
        s.command("echo usable")
        t.wait_text("usable")
        s.prompt()
        s.command("saveenv")
        s.prompt()
        t.keys("C-a", "x")
        t.wait_text("sim-exit=0")
    finally:
        t.kill()


def main():
    sim, envtool = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not shutil.which("tmux"):
        raise SystemExit("tmux is not installed")
    work = tempfile.mkdtemp(prefix="vexmoor-sedit-")
    try:
        card = make_card(work, envtool, FILES)
        with open(os.path.join(work, "env-in", "config"), "rb") as f:
            config = f.read()

        session_80x25(sim, card)
        env = read_env(work, envtool, card, "after-edit")

        def content(path):
            with open(os.path.join(env, path), "rb") as f:
                return f.read()
        edited = list(LINES)
        edited[2] = "Aline 03"
        edited[59] = "line 60 end"
        assert content("data/lines") == ("\n".join(edited) + "\n").encode(), content("data/lines")
        assert content("data/short") == b"first\nsecond!\nthird\n"
        assert content("data/nonl") == b"no line end", content("data/nonl")
        assert content("data/empty") == b"", content("data/empty")
        assert content("config") == config, "an unchanged file came back changed"
        assert content("data/nul") == b"a\0b\n"
        assert content("data/new") == b"created\n", content("data/new")

        session_100x30(sim, card)
        env = read_env(work, envtool, card, "after-sedit")
        edited[0] = "line 01!"
        assert content("data/lines") != b""
        with open(os.path.join(env, "data/lines"), "rb") as f:
            assert f.read() == ("\n".join(edited) + "\n").encode()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("screen editor terminal test passed")


if __name__ == "__main__":
    main()
