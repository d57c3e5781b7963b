#!/usr/bin/env python3
"""The board as a whole on the simulated VKR-20410 with an SD card made by
tools/mkcard.sh (sfdisk, mkfs.vfat, mke2fs) and an identification EEPROM:
variant detection for every board id, the card's partitions and the
environment partition, and the environment saved to the card coming back
after a reset, as the host environment tool reads it too.

Usage: board_test.py SIMULATOR ENVTOOL [unittest arguments]
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import console_play

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
SIM = None
ENVTOOL = None
LIMIT = 120

PREAMBLE = console_play.preamble()


def play(work, board_args, steps):
    """Plays the preamble and the steps; returns (status, transcript and
    the simulator's own output)."""
    status, text, own = console_play.play(SIM, work, board_args, steps, timeout=LIMIT)
    return status, text + own


class Card(unittest.TestCase):
    card = None

    @classmethod
    def setUpClass(cls):
        cls.cards = tempfile.TemporaryDirectory(prefix="vexmoor-board-")
        cls.card = os.path.join(cls.cards.name, "card.img")
        subprocess.run([os.path.join(TOOLS, "mkcard.sh"), cls.card], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.cards.cleanup()

    def fresh_card(self, work):
        copy = os.path.join(work, "card.img")
        with open(self.card, "rb") as src, open(copy, "wb") as dst:
            dst.write(src.read())
        return copy


class Detection(Card):
    def run_variant(self, args):
        with tempfile.TemporaryDirectory() as work:
            status, text = play(work, ["--sd", self.fresh_card(work)] + args,
                                "type echo variant=${global.board.variant}\nwait \\nvexmoor:/ \n")
            self.assertEqual(status, 0, text)
            return text

    def test_board_ids(self):
        for board_id in range(7):
            with self.subTest(board_id=board_id):
                text = self.run_variant(["--board-id", str(board_id)])
                name = "vkr2041%d" % board_id
                self.assertIn("Booting on a VKR20410 with %s\n" % name, text)
                self.assertIn("\nvariant=%s\n" % name, text)
                self.assertNotIn("can not read eeprom", text)

    def test_unknown_board_id(self):
        text = self.run_variant(["--board-id", "7"])
        self.assertIn("Board ID not supported\n", text)
        self.assertNotIn("Booting on a VKR20410", text)
        self.assertIn("\nvariant=\n", text)

    def test_missing_eeprom(self):
        text = self.run_variant(["--no-eeprom"])
        self.assertIn("can not read eeprom /dev/eeprom0 (", text)
        self.assertIn("Booting on a VKR20410 with vkr20410\n", text)
        self.assertIn("\nvariant=vkr20410\n", text)

    def test_eeprom_file_from_the_tool(self):
        with tempfile.TemporaryDirectory() as work:
            eeprom = os.path.join(work, "eeprom.bin")
            subprocess.run([os.path.join(TOOLS, "mkeeprom.sh"), "5", eeprom], check=True)
            text = self.run_variant(["--eeprom", eeprom])
            self.assertIn("\nvariant=vkr20415\n", text)


class Storage(Card):
    def test_partitions_and_env0(self):
        with tempfile.TemporaryDirectory() as work:
            status, text = play(work, ["--sd", self.fresh_card(work)],
                                "type ls /dev\nwait \\nvexmoor:/ \n")
            self.assertEqual(status, 0, text)
            for name in ("disk0", "disk0.0", "disk0.1", "disk0.2", "env0", "eeprom0"):
                self.assertRegex(text, r"(^|\s)%s(\s|$)" % name.replace(".", r"\."))
            self.assertNotIn("Cannot create the 'env0'", text)

    def test_no_card(self):
        with tempfile.TemporaryDirectory() as work:
            status, text = play(work, [], "type ls /dev\nwait \\nvexmoor:/ \n")
            self.assertEqual(status, 0, text)
            self.assertIn("Cannot create the 'env0' persistent environment storage (", text)

    def test_card_kinds(self):
        for kind in ("sdhc", "sdsc", "sd1", "mmc"):
            with self.subTest(kind=kind), tempfile.TemporaryDirectory() as work:
                status, text = play(work, ["--sd", self.fresh_card(work), "--sd-kind", kind],
                                    "type ls /dev/disk0.2 /mnt/disk0.2/boot\nwait \\nvexmoor:/ \n")
                self.assertEqual(status, 0, text)
                self.assertIn("mci0: registered disk0\n", text)
                self.assertIn("oftree-vkr20416", text)
        with tempfile.TemporaryDirectory() as work:
            status, text = play(work, ["--sd", self.fresh_card(work), "--sd-kind", "stuck"], "")
            self.assertEqual(status, 0, text)
            self.assertIn("No disk0 present\n", text)

    def test_saveenv_onto_a_write_protected_card_fails(self):
        with tempfile.TemporaryDirectory() as work:
            card = self.fresh_card(work)
            status, text = play(work, ["--sd", card, "--sd-kind", "wp"],
                                "type saveenv || echo failed with $?\nwait \\nvexmoor:/ \n")
            self.assertEqual(status, 0, text)
            self.assertIn("saveenv failed\n", text)
            self.assertRegex(text, r"\n(write|close): I/O error\n")
            self.assertIn("failed with 1\n", text)
            with open(card, "rb") as f, open(self.card, "rb") as orig:
                self.assertEqual(f.read(), orig.read(), "a write reached the protected card")

    def test_saveenv_then_reset(self):
        with tempfile.TemporaryDirectory() as work:
            card = self.fresh_card(work)
            steps = ("type echo -o /env/data/marker kept across the reset\n"
                     "wait \\nvexmoor:/ \n"
                     "type saveenv\n"
                     "wait \\nvexmoor:/ \n"
                     "type reset\n" + PREAMBLE +
                     "type cat /env/data/marker\n"
                     "line kept across the reset\n"
                     "wait vexmoor:/ \n")
            status, text = play(work, ["--sd", card], steps)
            self.assertEqual(status, 0, text)
            # the host tool reads the card's environment partition the same
            part = os.path.join(work, "env.img")
            out = subprocess.run(["sfdisk", "--json", card], capture_output=True, text=True, check=True)
            p2 = json.loads(out.stdout)["partitiontable"]["partitions"][1]
            with open(card, "rb") as f:
                f.seek(p2["start"] * 512)
                data = f.read(p2["size"] * 512)
            with open(part, "wb") as f:
                f.write(data)
            unpacked = os.path.join(work, "env")
            subprocess.run([ENVTOOL, "unpack", part, unpacked], check=True, capture_output=True)
            with open(os.path.join(unpacked, "data", "marker")) as f:
                self.assertEqual(f.read(), "kept across the reset\n")

    def test_failed_saves_leave_the_saved_environment(self):
        # A save to a directory that is not there, and one whose image does
        # not fit the partition, are refused before anything is written: the
        # next start loads what was saved before them. What /env/config sets
        # for the countdown takes effect at that start.
        with tempfile.TemporaryDirectory() as work:
            card = self.fresh_card(work)
            steps = (console_play.typed("echo -o /env/data/marker saved before the failures")
                     + console_play.typed("echo -a /env/config global.autoboot_timeout=5")
                     + console_play.typed("saveenv")
                     + console_play.typed("saveenv /dev/env0 /nonexist; echo status=$?")
                     + console_play.typed("memcpy -s /dev/zero -d /env/data/big 0 0 0x110000")
                     + console_play.typed("saveenv; echo status=$?")
                     + "type reset\n" + PREAMBLE
                     + "type cat /env/data/marker\n"
                     "line saved before the failures\n"
                     "wait vexmoor:/ \n"
                     + console_play.typed("ls /env/data"))
            status, text = play(work, ["--sd", card], steps)
            self.assertEqual(status, 0, text)
            self.assertIn("saving environment\n/nonexist: No such file or directory\n"
                          "saveenv failed\nstatus=1\n", text)
            self.assertRegex(text, r"envfs: image of \d+ bytes does not fit /dev/env0 \(1048576 bytes\)\n"
                             r"saveenv failed\nstatus=1\n")
            self.assertIn("Hit any key to stop autoboot:  5", text)
            after = text[text.rindex("ls /env/data"):]
            self.assertIn("marker", after)
            self.assertNotIn("big", after)


if __name__ == "__main__":
    SIM, ENVTOOL = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
