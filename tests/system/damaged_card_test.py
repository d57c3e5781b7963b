#!/usr/bin/env python3
"""Listings of damaged file systems, at the simulated board's console.

tests/fixtures/make_damaged_card.py makes the card (mkfs.vfat, mcopy, mke2fs
-d, debugfs, then patched bytes): a FAT directory with a short name that
starts with a blank and one that holds "?" between good names, an ext4
directory with a hole, directory entries on both that lead back to an
ancestor, and an ext4 link whose block lies beyond the file system. Each
listing must show every good entry, name a failing one with its error and
go on, stop at a loop, and keep driver messages off its lines; every name
listed must be found by lookup.

Usage: damaged_card_test.py SIMULATOR [unittest arguments]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import console_play

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
SIM = None
PROMPT = console_play.PROMPT


class DamagedCard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vexmoor-damaged-")
        cls.card = os.path.join(cls.work, "card.img")
        subprocess.run([sys.executable, os.path.join(ROOT, "tests/fixtures/make_damaged_card.py"),
                        "--out", cls.card], check=True)
        with open(cls.card + ".lost") as f:
            cls.lost = f.read().split()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def play(self, lines):
        """Types each line at the prompt; returns {line: output}."""
        copy = os.path.join(self.work, "run-card.img")
        shutil.copyfile(self.card, copy)
        setup = ["mkdir /mnt/f /mnt/e", "mount /dev/disk0.0 /mnt/f", "mount /dev/disk0.1 /mnt/e"]
        status, text, own = console_play.play(SIM, self.work, ["--sd", copy],
                                              "".join(console_play.typed(line) for line in setup + lines),
                                              limit=60, timeout=300)
        self.assertEqual(status, 0, text[-3000:] + own)
        out = {}
        for line, (typed, output) in zip(setup + lines, console_play.outputs(text, setup + lines)):
            self.assertEqual(typed, line)
            out[line] = output
        self.assertEqual(out[setup[1]], "")
        self.assertEqual(out[setup[2]], "ext4 ext40: EXT2 rev 1, inode_size 256\n")
        return out

    def test_fat_damaged_short_names(self):
        out = self.play(["ls /mnt/f", "ls -l /mnt/f", "cat '/mnt/f/ BB.TXT'", "cat /mnt/f/EEE.TXT",
                         "ls -R /mnt/f"])
        # every name, the damaged ones too, in the column listing
        self.assertEqual(out["ls /mnt/f"].split("    "),
                         [" BB.TXT", "AAA.TXT", "C?C.TXT", "DDD.TXT", "EEE.TXT", "SUB\n"])
        # the long listing goes on past the name no path can reach, naming
        # it with its error; the one with a leading blank is found
        self.assertEqual(out["ls -l /mnt/f"],
                         "-rwxrwxrwx          4 AAA.TXT\n"
                         "-rwxrwxrwx          4  BB.TXT\n"
                         "ls: /mnt/f/C?C.TXT: File name too long\n"
                         "-rwxrwxrwx          4 DDD.TXT\n"
                         "-rwxrwxrwx          4 EEE.TXT\n"
                         "drwxrwxrwx          0 SUB\n")
        self.assertEqual(out["cat '/mnt/f/ BB.TXT'"], "bbb\n")
        self.assertEqual(out["cat /mnt/f/EEE.TXT"], "eee\n")
        # SUB/DEEP/LOOP is SUB again (its first cluster): named, not entered
        r = out["ls -R /mnt/f"].split("\n")
        self.assertIn("ls: /mnt/f/C?C.TXT: File name too long", r)
        self.assertIn("/mnt/f/SUB/DEEP:", r)
        self.assertIn("/mnt/f/SUB/DEEP/LOOP: a loop back to /mnt/f/SUB: not entered", r)
        self.assertNotIn("/mnt/f/SUB/DEEP/LOOP:", r)

    def test_ext4_directory_with_a_hole(self):
        out = self.play(["ls -l /mnt/e/holes", "cat /mnt/e/holes/f079-" + "x" * 40])
        names = [line.split()[-1] for line in out["ls -l /mnt/e/holes"].splitlines()]
        want = ["f%03d-%s" % (i, "x" * 40) for i in range(80)]
        self.assertTrue(self.lost, "the punched block held names")
        # everything but what the punched block held, the entries after it too
        self.assertEqual(names, [".", ".."] + [n for n in want if n not in self.lost])
        self.assertIn(want[-1], names)
        self.assertEqual(out["cat /mnt/e/holes/f079-" + "x" * 40], "f079\n")

    def test_ext4_link_to_an_ancestor(self):
        out = self.play(["ls -R /mnt/e/top"])
        self.assertEqual(out["ls -R /mnt/e/top"],
                         "/mnt/e/top:\n.      ..     mid    \n"
                         "/mnt/e/top/mid:\n.       ..      deep    \n"
                         "/mnt/e/top/mid/deep:\n.       ..      file    up      \n"
                         "/mnt/e/top/mid/deep/up: a loop back to /mnt/e/top: not entered\n")

    def test_driver_message_on_a_line_of_its_own(self):
        out = self.play(["ls -l /mnt/e/links"])
        lines = out["ls -l /mnt/e/links"].splitlines()
        self.assertIn("lrwxrwxrwx         80 bad", lines)
        self.assertIn("lrwxrwxrwx          6 good -> target", lines)
        self.assertIn("-rw-r--r--          7 target", lines)
        # the driver's message about the link's block is a line of its own
        messages = [line for line in lines if "beyond the file system" in line]
        self.assertEqual(len(messages), 1, lines)
        self.assertTrue(messages[0].startswith("ext4 ext40: block "), messages[0])


if __name__ == "__main__":
    SIM = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
