#!/usr/bin/env python3
"""Process-level checks of the simulated board (build/sim/vexmoor): the
command line, a run on piped input that ends by itself and repeats exactly,
and the terminal: raw while the board runs, Ctrl-A x to leave, the mode
restored however the run ends.

Usage: sim_test.py [PATH-TO-VEXMOOR] [unittest arguments]
"""

import os
import select
import signal
import subprocess
import sys
import termios
import time
import unittest

VEXMOOR = os.environ.get("VEXMOOR", "build/sim/vexmoor")
# A safety limit for runs that should end by themselves, not a measurement.
LIMIT = 60


def run(args, stdin_bytes=b""):
    return subprocess.run([VEXMOOR] + args, input=stdin_bytes, capture_output=True, timeout=LIMIT)


class CommandLine(unittest.TestCase):
    def test_help_names_the_options_and_the_way_out(self):
        p = run(["--help"])
        self.assertEqual(p.returncode, 0)
        out = p.stdout.decode()
        for text in ("--ram 128|256", "--chip-id N", "--boot-mode N", "--help", "Ctrl-A x"):
            self.assertIn(text, out)

    def test_unknown_option_is_refused_with_status_2(self):
        p = run(["--frobnicate"])
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"unknown option '--frobnicate'", p.stderr)
        self.assertEqual(p.stdout, b"")

    def test_bad_ram_size_is_refused(self):
        p = run(["--ram", "64"])
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"--ram", p.stderr)


class PipedInput(unittest.TestCase):
    def test_run_ends_after_the_input_and_repeats_exactly(self):
        first = run([], b"help\n")
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertNotEqual(first.stdout, b"")
        second = run([], b"help\n")
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(first.stdout, second.stdout, "two runs with the same input differ")

    def test_empty_input_ends_the_run(self):
        p = run([], b"")
        self.assertEqual(p.returncode, 0, p.stderr)


class Terminal(unittest.TestCase):
    """The board on a pseudo terminal, as on a user's terminal."""

    def setUp(self):
        self.master, self.slave = os.openpty()
        self.before = termios.tcgetattr(self.slave)
        self.proc = subprocess.Popen([VEXMOOR], stdin=self.slave, stdout=self.slave,
                                     stderr=subprocess.PIPE, start_new_session=True)
        self.output = b""

    def tearDown(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stderr.close()
        os.close(self.master)
        os.close(self.slave)

    def read_until_quiet(self):
        """Reads what the board prints until it has printed something and
        then nothing for a while (it waits at a prompt)."""
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.5)
            if ready:
                self.output += os.read(self.master, 4096)
            elif self.output:
                return
        self.fail("the board printed nothing")

    def mode(self):
        return termios.tcgetattr(self.slave)[:4]

    def test_raw_while_running_and_ctrl_a_x_leaves(self):
        self.read_until_quiet()
        iflag, oflag, cflag, lflag = self.mode()
        self.assertFalse(lflag & (termios.ECHO | termios.ICANON | termios.ISIG))
        self.assertFalse(oflag & termios.OPOST)
        # Ctrl-C is a key for the board, not a signal for the simulator.
        os.write(self.master, b"\x03")
        self.output = b""
        self.read_until_quiet()
        self.assertIsNone(self.proc.poll(), "Ctrl-C ended the simulation")
        os.write(self.master, b"\x01x")
        self.assertEqual(self.proc.wait(timeout=LIMIT), 0)
        self.assertEqual(self.mode(), self.before[:4], "terminal not restored")

    def test_restored_when_killed(self):
        self.read_until_quiet()
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(timeout=LIMIT), -signal.SIGTERM)
        self.assertEqual(self.mode(), self.before[:4], "terminal not restored")


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        VEXMOOR = sys.argv.pop(1)
    unittest.main()
