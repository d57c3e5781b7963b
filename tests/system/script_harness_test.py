#!/usr/bin/env python3
"""The scripted console of the simulated board (vexmoor --script): a passed
script ends with status 0, a failed one with 1 and a message naming the
script line, with the console transcript; a bad script is refused with 2;
no key is typed while the script waits; two runs print the same.

Usage: script_harness_test.py [PATH-TO-VEXMOOR] [unittest arguments]
"""

import os
import subprocess
import sys
import tempfile
import unittest

VEXMOOR = os.environ.get("VEXMOOR", "build/sim/vexmoor")
# A safety limit for runs that end by themselves, not a measurement.
LIMIT = 60


class Scripts(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="vexmoor-script-")

    def tearDown(self):
        self.dir.cleanup()

    def play(self, text, name="t.script"):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text)
        p = subprocess.run([VEXMOOR, "--script", path], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=LIMIT)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode(), path

    def test_a_passing_script_ends_with_0_and_no_transcript(self):
        status, out, err, path = self.play(
            "wait VKR-20410:/\ntype echo hello\nline hello\nwait VKR-20410:/\n")
        self.assertEqual(status, 0, out + err)
        self.assertIn(f"script {path} passed: 4 steps", out)
        self.assertNotIn("Board:", out)

    def test_a_failed_wait_names_the_line_and_keeps_the_transcript(self):
        status, out, err, path = self.play(
            "# comment\n\nwait VKR-20410:/\nlimit 2\ntype echo hello\nline goodbye\n")
        self.assertEqual(status, 1, out + err)
        self.assertIn(f'{path}:6: "goodbye" as a whole line did not appear within 2 s', out)
        transcript = out.split("---- console transcript ----\n", 1)[1]
        self.assertIn("Board: Tarnwell VKR-20410\n", transcript)
        self.assertIn("VKR-20410:/\\e[0m echo hello\nhello\n", transcript)
        self.assertIn("---- end of transcript ----", transcript)

    def test_no_key_is_typed_while_the_script_waits(self):
        # The countdown goes on undisturbed for the whole wait: the next
        # line's key is held back until the text appears, which it never does.
        status, out, _, path = self.play(
            "wait VKR-20410:/\ntype timeout -a 5\nlimit 2.5\nwait never shown\nsend x\n")
        self.assertEqual(status, 1)
        self.assertIn(f'{path}:4: "never shown" did not appear within 2.5 s', out)
        countdown = out.split("timeout -a 5", 1)[1]
        self.assertIn(" 5\\b\\b 4\\b\\b 3", countdown)
        self.assertNotIn("\\b\\b 2", countdown)

    def test_absent_and_quiet_texts(self):
        status, out, _, path = self.play("wait VKR-20410:/\ntype echo oops\nwait VKR-20410:/\nabsent oops\n")
        self.assertEqual(status, 1)
        self.assertIn(f'{path}:4: "oops" appeared', out)

        status, out, _, path = self.play("wait VKR-20410:/\ntype sleep 2\nquiet 3 VKR-20410:/\n")
        self.assertEqual(status, 1)
        self.assertIn(f'{path}:3: "VKR-20410:/" appeared within 3 s', out)

    def test_board_options_in_the_script(self):
        status, out, err, _ = self.play(
            "board --chip-id 0x28000000\nwait revision 15.15\n")
        self.assertEqual(status, 0, out + err)

    def test_bad_scripts_are_refused_with_2(self):
        cases = [
            ("wait x\nfrobnicate\n", ":2: unknown word 'frobnicate'"),
            ("key up sideways\n", ":1: unknown key 'sideways'"),
            ("wait \\q\n", ":1: unknown escape \\q"),
            ("pause soon\n", ":1: 'pause' needs a number of seconds"),
            ("limit 0\n", ":1: 'limit' needs a number of seconds above 0"),
            ("wait x\nboard --ram 256\n", ":2: 'board' must come before the first step"),
            ("# nothing\n", "the script has no steps"),
            ("board --ram 64\nwait x\n", "board options: vexmoor: invalid value '64' for --ram"),
        ]
        for text, reason in cases:
            status, out, err, _ = self.play(text)
            self.assertEqual(status, 2, text)
            self.assertIn(reason, err, text)
            self.assertEqual(out, "", text)

        p = subprocess.run([VEXMOOR, "--script", os.path.join(self.dir.name, "missing")],
                           capture_output=True, timeout=LIMIT)
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"cannot read the script", p.stderr)

    def test_two_runs_print_the_same(self):
        text = "wait VKR-20410:/\ntype timeout -a 3\nwait \\b\\b 2\nsend x\nline never\n"
        first = self.play(text)
        second = self.play(text)
        self.assertEqual(first[0], 1)
        self.assertEqual(first, second)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        VEXMOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
