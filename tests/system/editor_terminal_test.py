#!/usr/bin/env python3
"""The line editor in a real terminal emulator: tmux runs the simulated
board, types with its own key names (the escape sequences its terminal
sends for the arrows, Home, End and Delete), and its screen is checked,
cursor included. The editor runs at the prompt of the readline command;
printenv then shows the line it returned.

Usage: editor_terminal_test.py PATH-TO-VEXMOOR
"""

import os
import shutil
import sys

from tmux_session import Tmux

PROMPT = "ed:"


def edit(t, keys_and_texts, shown, column):
    """Starts the readline command, types, and checks the edited line on
    the screen with the cursor where the editor says it is."""
    t.text(f"readline {PROMPT} v")
    t.keys("Enter")
    t.wait_cursor_line(PROMPT, len(PROMPT))
    for item in keys_and_texts:
        if isinstance(item, tuple):
            t.keys(*item)
        else:
            t.text(item)
    t.wait_cursor_line(PROMPT + shown, len(PROMPT) + column)


def result(t, value):
    t.text("printenv v")
    t.keys("Enter")
    t.wait_for(lambda lines: any(l.rstrip() == f"v={value}" for l in lines[-3:]), f"v={value}")


def main():
    sim = os.path.abspath(sys.argv[1])
    if not shutil.which("tmux"):
        raise SystemExit("tmux is not installed")
    t = Tmux()
    try:
        t.start(f"sh -c 'TERM=xterm {sim}; sleep 60'")
        # The default environment counts down to its autoboot: a key
        # stops it at the prompt.
        t.wait_text("Hit any key to stop autoboot")
        t.keys("Enter")
        t.wait_text("VKR-20410:/")

        # Arrows: insert in the middle, End, Home and Right, Ctrl-K.
        edit(t, ["wrld", ("Left", "Left", "Left"), "o", ("End",), "!"], "world!", 6)
        t.keys("Home", "Right", "Right")
        t.wait_cursor_line(PROMPT + "world!", len(PROMPT) + 2)
        t.keys("C-k")
        t.wait_cursor_line(PROMPT + "wo", len(PROMPT) + 2)
        t.keys("Enter")
        result(t, "wo")

        # Delete under the cursor, Backspace before it.
        edit(t, ["xabcdefz", ("Home", "DC", "End", "BSpace", "Left", "Left", "BSpace")], "abcef", 3)
        t.keys("Enter")
        result(t, "abcef")

        # Ctrl-C abandons the line; the variable keeps its value.
        edit(t, ["lost"], "lost", 4)
        t.keys("C-c")
        t.wait_text("VKR-20410:/")
        result(t, "abcef")

        # History: Up brings back the accepted lines and Down the newer
        # ones. The shell's command lines are in the history too: after
        # "alpha" come "printenv v" and the line that started the editor.
        edit(t, ["alpha"], "alpha", 5)
        t.keys("Enter")
        result(t, "alpha")
        started_by = f"readline {PROMPT} v"
        t.text(started_by)
        t.keys("Enter")
        t.wait_cursor_line(PROMPT, len(PROMPT))
        t.text("typed")
        t.keys("Up")
        t.wait_cursor_line(PROMPT + started_by, len(PROMPT) + len(started_by))
        t.keys("Up")
        t.wait_cursor_line(PROMPT + "printenv v", len(PROMPT) + 10)
        t.keys("Up")
        t.wait_cursor_line(PROMPT + "alpha", len(PROMPT) + 5)
        t.keys("Down")
        t.wait_cursor_line(PROMPT + "printenv v", len(PROMPT) + 10)
        t.keys("Up")
        t.wait_cursor_line(PROMPT + "alpha", len(PROMPT) + 5)
        t.keys("Left", "Left", "BSpace")
        t.wait_cursor_line(PROMPT + "alha", len(PROMPT) + 2)
        t.keys("Enter")
        result(t, "alha")
    finally:
        t.kill()
    print("editor terminal test passed")


if __name__ == "__main__":
    main()
