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

    # Two keys of piped input go to the start-up script (its key check and
    # its countdown): the commands follow two empty lines.
    UNMODELLED = b"\n\nmd 0x80020000+16\necho alive\n"

    def test_unmodelled_register_stops_a_piped_run(self):
        p = run([], self.UNMODELLED)
        self.assertEqual(p.returncode, 3, p.stderr)
        self.assertIn(b"fault: read of 4 bytes at 0x80020000: no device there", p.stderr)
        self.assertNotIn(b"alive", p.stdout)

    def test_unmodelled_report_goes_on(self):
        p = run(["--unmodelled", "report"], self.UNMODELLED)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(b"read of 4 bytes at 0x80020000: no device there (not stopped", p.stderr)
        self.assertIn(b"80020000: 00000000 00000000 00000000 00000000", p.stdout)
        self.assertIn(b"\nalive\r\n", p.stdout)
        self.assertEqual(run(["--unmodelled", "maybe"]).returncode, 2)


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

    def test_unmodelled_register_goes_on_at_a_terminal(self):
        # A person exploring registers keeps the session.
        self.read_until_quiet()
        os.write(self.master, b"\r")
        self.read_until_quiet()
        os.write(self.master, b"md 0x80020000+16\r")
        self.read_until_quiet()
        self.output = b""
        os.write(self.master, b"echo al\"\"ive\r")
        self.read_until_quiet()
        self.assertIsNone(self.proc.poll(), "the access ended the session")
        self.assertIn(b"alive\r\n", self.output)
        os.write(self.master, b"\x01x")
        self.assertEqual(self.proc.wait(timeout=LIMIT), 0)
        self.assertIn(b"0x80020000: no device there (not stopped", self.proc.stderr.read())

    def test_restored_when_killed(self):
        self.read_until_quiet()
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(timeout=LIMIT), -signal.SIGTERM)
        self.assertEqual(self.mode(), self.before[:4], "terminal not restored")


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        VEXMOOR = sys.argv.pop(1)
    unittest.main()
