"""A tmux session for terminal tests: start a program in a detached pane of
a fixed size, type keys, and look at the screen and the cursor."""

import os
import subprocess
import time


class Tmux:
    def __init__(self, width=100, height=30):
        self.socket = f"vexmoor-test-{os.getpid()}-{id(self)}"
        self.width, self.height = width, height

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def start(self, command):
        self.run("new-session", "-d", "-x", str(self.width), "-y", str(self.height), command)

    def keys(self, *keys):
        self.run("send-keys", "-t", "0", *keys)

    def text(self, text):
        self.run("send-keys", "-t", "0", "-l", text)

    def screen_lines(self):
        return self.run("capture-pane", "-p", "-t", "0").stdout.rstrip("\n").split("\n")

    def cursor(self):
        out = self.run("display-message", "-p", "-t", "0", "#{cursor_x} #{cursor_y}").stdout.split()
        return int(out[0]), int(out[1])

    def wait_for(self, test, what, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            lines = self.screen_lines()
            if test(lines):
                return lines
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}; screen:\n" + "\n".join(self.screen_lines()))

    def wait_text(self, text):
        return self.wait_for(lambda lines: any(text in l for l in lines), repr(text))

    def wait_cursor_line(self, line, column):
        """The cursor's line reads exactly line (trailing blanks aside) and
        the cursor stands at column of it."""
        def shown(lines):
            x, y = self.cursor()
            return y < len(lines) and lines[y].rstrip() == line and x == column
        self.wait_for(shown, f"the line {line!r} with the cursor at column {column}")

    def wait_line(self, text, column=None):
        """The cursor's line reads text, trailing blanks aside on both
        sides, and the cursor stands at column (by default the end of
        text, its trailing blanks included)."""
        column = len(text) if column is None else column

        def shown(lines):
            x, y = self.cursor()
            return y < len(lines) and lines[y].rstrip() == text.rstrip() and x == column
        self.wait_for(shown, f"the line {text!r} with the cursor at column {column}")

    def screen(self):
        return "\n".join(self.screen_lines())

    def kill(self):
        self.run("kill-server", check=False)
