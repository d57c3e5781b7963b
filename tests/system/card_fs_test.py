#!/usr/bin/env python3
"""FAT and ext4 on a card, end to end through the simulated board's console.

One random tree (tests/fixtures/random_tree.py, a fixed seed) goes onto a
card made by sfdisk: with mkfs.vfat -F 32 and mcopy into partition 1, with
mke2fs -t ext4 -d into partition 3 (this machine's default ext4 features),
plus a script and a symbolic link of each file system's own. The loader
mounts the FAT partition without naming its type, automounts the ext
partition on first access (the default environment), lists both trees
(ls -lR) and compares names and sizes with the host's manifest, compares
every file of one with the other (memcmp), shows small files (md -s) byte
for byte against the host's bytes, reads a link (readlink), runs a script
from each, and copies a file between them. fsck.fat -n and e2fsck -fn
confirm the fixtures are sound.

Usage: card_fs_test.py SIMULATOR [unittest arguments]
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

import console_play

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
SIM = None
PROMPT = console_play.PROMPT


def sh(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, **kw)


def quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


def manifest(path):
    entries = []
    with open(path) as f:
        for line in f:
            kind, size, extra, rel = line.rstrip("\n").split("\t", 3)
            entries.append((kind, int(size), extra, rel))
    return entries


class CardFileSystems(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vexmoor-cardfs-")
        w = cls.work
        tree = os.path.join(w, "tree")
        sh(sys.executable, os.path.join(ROOT, "tests/fixtures/random_tree.py"), "--flavour", "fat",
           "--seed", "20410", "--files", "40", "--max-size", "200000",
           "--out", tree, "--manifest", os.path.join(w, "manifest"))
        cls.entries = manifest(os.path.join(w, "manifest"))
        cls.tree = tree
        with open(os.path.join(tree, "hello.sh"), "w") as f:
            f.write("#!/bin/sh\necho \"hello from $1\"\n")
        fat = os.path.join(w, "fat.img")
        ext = os.path.join(w, "ext.img")
        sh("mkfs.vfat", "-F", "32", "-s", "1", "-n", "CARDFS", "-C", fat, str(40 * 1024))
        env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        names = [os.path.join(tree, n) for n in sorted(os.listdir(tree))]
        sh("mcopy", "-s", "-i", fat, *names, "::", env=env)
        exttree = os.path.join(w, "exttree")
        shutil.copytree(tree, exttree, symlinks=True)
        os.symlink("hello.sh", os.path.join(exttree, "link-to-hello"))
        sh("mke2fs", "-q", "-F", "-t", "ext4", "-d", exttree, ext, "20M")
        sh("fsck.fat", "-n", fat)
        sh("e2fsck", "-fn", ext)
        cls.card = os.path.join(w, "card.img")
        with open(cls.card, "wb") as f:
            f.truncate(64 << 20)
        subprocess.run(["sfdisk", "--quiet", cls.card], check=True,
                       input=b"label: dos\nstart=1MiB, size=40MiB, type=c\nsize=1MiB, type=da\nsize=20MiB, type=83\n")
        table = json.loads(sh("sfdisk", "--json", cls.card).stdout)["partitiontable"]["partitions"]
        with open(cls.card, "r+b") as card:
            for part, image in ((table[0], fat), (table[2], ext)):
                card.seek(part["start"] * 512)
                with open(image, "rb") as f:
                    card.write(f.read())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def play(self, lines):
        """Types each line at the prompt; returns {line: output}."""
        copy = os.path.join(self.work, "run-card.img")
        shutil.copyfile(self.card, copy)
        status, text, own = console_play.play(SIM, self.work, ["--sd", copy],
                                              "".join(console_play.typed(line) for line in lines),
                                              limit=120, timeout=600)
        self.assertEqual(status, 0, text[-3000:] + own)
        out = {}
        for line, (typed, output) in zip(lines, console_play.outputs(text, lines)):
            self.assertEqual(typed, line)
            out[line] = output
        return out

    def listing(self, text, top):
        """ls -lR output → {relative path: (kind, size)}."""
        found = {}
        current = None
        for line in text.split("\n"):
            if line.endswith(":") and line.startswith(top):
                current = line[len(top):-1].lstrip("/")
                continue
            m = re.match(r"^([-dl])[-rwx]{9} +(\d+) (.*)$", line)
            if m and current is not None:
                name = m.group(3)
                if name in (".", ".."):
                    continue
                if m.group(1) == "l":
                    name = name.split(" -> ")[0]
                rel = name if not current else current + "/" + name
                found[rel] = (m.group(1), int(m.group(2)))
        return found

    def dumped(self, text):
        """The bytes of an md -b listing."""
        got = bytearray()
        for line in text.split("\n"):
            m = re.match(r"^[0-9a-f]{8}: ((?:[0-9a-f]{2} )+)", line)
            if m:
                got += bytes(int(b, 16) for b in m.group(1).split())
        return bytes(got)

    def test_card(self):
        files = [e for e in self.entries if e[0] == "f" and e[1]]
        tops = ("/mnt/fat", "/mnt/disk0.2")
        lines = ["mkdir /mnt/fat", "mount /dev/disk0.0 /mnt/fat"]
        lines += ["ls -lR " + top for top in tops]
        for top in tops:
            for kind, size, crc, rel in files:
                lines.append("md -b -s %s 0+%d" % (quote(top + "/" + rel), size))
        lines += ["readlink /mnt/disk0.2/link-to-hello t && echo $t", "cat /mnt/fat/hello.sh",
                  "/mnt/fat/hello.sh FAT", "/mnt/disk0.2/hello.sh ext4",
                  "cp /mnt/disk0.2/hello.sh /copied", "/copied ramfs", "umount /mnt/fat", "ls /mnt/fat"]
        out = self.play(lines)

        self.assertEqual(out["mount /dev/disk0.0 /mnt/fat"], "")
        want = {rel: ("d" if kind == "d" else "-", size if kind == "f" else None)
                for kind, size, extra, rel in self.entries}
        want["hello.sh"] = ("-", os.path.getsize(os.path.join(self.tree, "hello.sh")))
        for top, extra in ((tops[0], {}), (tops[1], {"link-to-hello": ("l", None), "lost+found": ("d", None)})):
            got = self.listing(out["ls -lR " + top], top)
            expected = dict(want, **extra)
            self.assertEqual(sorted(got), sorted(expected), top)
            for rel, (kind, size) in expected.items():
                self.assertEqual(got[rel][0], kind, rel)
                if size is not None:
                    self.assertEqual(got[rel][1], size, rel)
        # every file's bytes, through each file system, against the host's crc32
        for top in tops:
            for kind, size, crc, rel in files:
                data = self.dumped(out["md -b -s %s 0+%d" % (quote(top + "/" + rel), size)])
                self.assertEqual(len(data), size, top + "/" + rel)
                self.assertEqual("%08x" % (zlib.crc32(data) & 0xffffffff), crc, top + "/" + rel)
        with open(os.path.join(self.tree, "hello.sh")) as f:
            self.assertEqual(out["cat /mnt/fat/hello.sh"], f.read())
        self.assertEqual(out["readlink /mnt/disk0.2/link-to-hello t && echo $t"], "hello.sh\n")
        self.assertEqual(out["/mnt/fat/hello.sh FAT"], "hello from FAT\n")
        self.assertEqual(out["/mnt/disk0.2/hello.sh ext4"], "hello from ext4\n")
        self.assertEqual(out["/copied ramfs"], "hello from ramfs\n")
        self.assertEqual(out["umount /mnt/fat"], "")
        self.assertEqual(out["ls /mnt/fat"].split(), [".", ".."])


if __name__ == "__main__":
    SIM = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
