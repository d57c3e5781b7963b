#!/usr/bin/env python3
"""The host environment tool (vexmoor-envtool): pack, unpack, list, verify
and the C++ source of the default environment. Images are decoded here
independently of the tool, with zlib's crc32 as the checksum's oracle.

Usage: envtool_test.py [PATH-TO-VEXMOOR-ENVTOOL] [unittest arguments]
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ENVTOOL = os.environ.get("ENVTOOL", "build/sim/vexmoor-envtool")
DEFAULTENV = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "defaultenv")
LIMIT = 30


def tool(*args):
    return subprocess.run([ENVTOOL] + list(args), capture_output=True, text=True, timeout=LIMIT)


def pad4(n):
    return (n + 3) & ~3


def decode(data):
    """The superblock and the entries, checked as the format says."""
    magic, prio, crc, size, major, minor, future, flags, sb_crc = struct.unpack_from("<IIIIBBHII", data)
    assert magic == 0x798FBA79, hex(magic)
    assert sb_crc == zlib.crc32(data[:24]), "superblock crc"
    assert crc == zlib.crc32(data[28:28 + size]), "data crc"
    assert len(data) == 28 + size
    assert (prio, major, minor, future, flags) == (0, 1, 0, 0, 0)
    entries = []
    pos = 28
    while pos < len(data):
        imagic, isize, headerlen = struct.unpack_from("<III", data, pos)
        assert imagic == 0x67A8C78D
        name_end = data.index(b"\0", pos + 12)
        name = data[pos + 12:name_end].decode()
        assert headerlen == pad4(len(name) + 1 + 8)
        emagic, mode = struct.unpack_from("<II", data, pos + 12 + pad4(len(name) + 1))
        assert emagic == 0x68A8C78D
        body = data[pos + 12 + pad4(headerlen):pos + 12 + pad4(headerlen) + isize]
        entries.append((name, mode, body))
        pos += 12 + pad4(headerlen) + pad4(isize)
    assert pos == len(data)
    return entries


def encode(entries):
    """An image from (name, mode, body) triples, lengths as given."""
    out = b""
    for name, mode, body in entries:
        raw = name.encode() + b"\0"
        raw += b"\0" * (pad4(len(raw)) - len(raw))
        out += struct.pack("<III", 0x67A8C78D, len(body), pad4(len(name) + 1 + 8)) + raw
        out += struct.pack("<II", 0x68A8C78D, mode) + body + b"\0" * (pad4(len(body)) - len(body))
    sb = struct.pack("<IIIIBBHI", 0x798FBA79, 0, zlib.crc32(out), len(out), 1, 0, 0, 0)
    return sb + struct.pack("<I", zlib.crc32(sb)) + out


def tree(root):
    """Every file and link below root: relative path -> ('f', bytes) or ('l', target)."""
    found = {}
    for d, dirs, files in os.walk(root):
        for n in files + [x for x in dirs if os.path.islink(os.path.join(d, x))]:
            p = os.path.join(d, n)
            rel = os.path.relpath(p, root)
            if os.path.islink(p):
                found[rel] = ("l", os.readlink(p))
            else:
                with open(p, "rb") as f:
                    found[rel] = ("f", f.read())
    return found


class EnvTool(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def make_tree(self, name="src"):
        root = self.path(name)
        os.makedirs(os.path.join(root, "bin"))
        os.makedirs(os.path.join(root, "empty"))
        os.makedirs(os.path.join(root, "a", "b", "c"))
        files = {
            "bin/init": b"#!/bin/sh\necho hi\n",
            "abc": b"x",
            "config": b"",
            "a/b/c/blob": bytes(range(256)) * 3 + b"\1",
        }
        for rel, body in files.items():
            with open(os.path.join(root, rel), "wb") as f:
                f.write(body)
        os.symlink("init", os.path.join(root, "bin", "link"))
        os.symlink("/env/nowhere", os.path.join(root, "dangling"))
        return root

    def pack(self, root, image):
        r = tool("pack", root, image)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(image, "rb") as f:
            return f.read()

    def test_pack_writes_the_format_with_zlib_crcs(self):
        img = self.pack(self.make_tree(), self.path("env.img"))
        entries = decode(img)
        names = [e[0] for e in entries]
        self.assertEqual(names, sorted(names), "name order, so that a tree packs the same every time")
        self.assertNotIn("/empty", names, "empty directories are not stored")
        byname = {e[0]: e for e in entries}
        self.assertEqual(byname["/bin/init"][1], 0o777)
        self.assertEqual(byname["/bin/init"][2], b"#!/bin/sh\necho hi\n")
        self.assertEqual(byname["/bin/link"][1], 0xA000 | 0o777)
        self.assertEqual(byname["/bin/link"][2], b"init\0", "the target with its NUL")
        self.assertEqual(byname["/dangling"][2], b"/env/nowhere\0")

    def test_same_tree_same_bytes(self):
        a = self.pack(self.make_tree("one"), self.path("a.img"))
        b = self.pack(self.make_tree("two"), self.path("b.img"))
        self.assertEqual(a, b)

    def test_unpack_gives_back_the_tree_and_repacks_identically(self):
        src = self.make_tree()
        img = self.pack(src, self.path("env.img"))
        r = tool("unpack", self.path("env.img"), self.path("out"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(tree(self.path("out")), tree(src))
        self.assertTrue(os.path.islink(self.path("out", "bin", "link")), "links stay links")
        self.assertEqual(self.pack(self.path("out"), self.path("again.img")), img)

    def test_image_made_elsewhere_unpacks(self):
        # An image encoded here, as the loader's saveenv writes one.
        img = encode([("/bin/init", 0o777, b"echo x\n"), ("/l", 0xA1FF, b"/bin/init\0"),
                      ("/deep/er/file", 0o777, b"123")])
        with open(self.path("e.img"), "wb") as f:
            f.write(img)
        self.assertEqual(tool("verify", self.path("e.img")).returncode, 0)
        r = tool("unpack", self.path("e.img"), self.path("out"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(tree(self.path("out")), {"bin/init": ("f", b"echo x\n"), "l": ("l", "/bin/init"),
                                                   "deep/er/file": ("f", b"123")})

    def test_list_and_verify(self):
        self.pack(self.make_tree(), self.path("env.img"))
        r = tool("list", self.path("env.img"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("l        5 /bin/link -> init\n", r.stdout)
        self.assertIn("-       18 /bin/init\n", r.stdout)
        self.assertIn("ok, 6 entries", r.stdout)
        r = tool("verify", self.path("env.img"))
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, r"env\.img: ok, 6 entries, \d+ bytes\n$")

    def crafted(self, data):
        p = self.path("bad.img")
        with open(p, "wb") as f:
            f.write(data)
        return p

    def test_damaged_images_are_refused_with_their_message(self):
        good = encode([("/bin/init", 0o777, b"echo x\n")])
        flipped_data = bytearray(good)
        flipped_data[-4] ^= 1
        flipped_sb = bytearray(good)
        flipped_sb[20] ^= 1
        cases = [
            ("zeros", bytes(512), "envfs: wrong magic on {}\n"),
            ("erased", b"\xff" * 512, "envfs: wrong magic on {}\n"),
            ("superblock", bytes(flipped_sb), "wrong crc on env superblock\n"),
            ("data", bytes(flipped_data), "wrong crc on env\n"),
            ("truncated", good[:-1], "envfs: image truncated on {}\n"),
            ("inode end", encode([("/x", 0o777, b"1")]).replace(struct.pack("<I", 0x68A8C78D),
                                                                 struct.pack("<I", 0x68A8C78E)),
             None),
        ]
        for what, data, message in cases:
            p = self.crafted(data)
            for cmd in (["verify", p], ["list", p], ["unpack", p, self.path("out-" + what)]):
                r = tool(*cmd)
                self.assertEqual(r.returncode, 1, (what, cmd))
                if message:
                    self.assertEqual(r.stderr, message.format(p), (what, cmd))
            self.assertFalse(os.path.exists(self.path("out-" + what, "bin")), what)
        # A changed inode end fails the data CRC unless resealed: reseal it.
        body = encode([("/x", 0o777, b"1")])
        raw = bytearray(body)
        at = raw.index(struct.pack("<I", 0x68A8C78D))
        raw[at] ^= 1
        raw[8:12] = struct.pack("<I", zlib.crc32(bytes(raw[28:])))
        raw[24:28] = struct.pack("<I", zlib.crc32(bytes(raw[:24])))
        p = self.crafted(bytes(raw))
        self.assertEqual(tool("verify", p).stderr, "envfs: wrong inode_end_magic on {}\n".format(p))

    def test_hostile_names_write_nothing_outside(self):
        outside = self.path("outside")
        for name in ["/../outside", "//" + outside.lstrip("/"), "/a/../../outside", "", "/"]:
            p = self.crafted(encode([("/ok", 0o777, b"1"), (name, 0o777, b"evil")]))
            r = tool("unpack", p, self.path("out"))
            self.assertEqual(r.returncode, 1, name)
            self.assertEqual(r.stderr, "envfs: invalid file name on {}\n".format(p), name)
            self.assertFalse(os.path.exists(outside), name)
            self.assertFalse(os.path.exists(self.path("out")), "nothing unpacked from a refused image")

    def test_a_link_of_the_image_does_not_carry_files_outside(self):
        os.makedirs(self.path("victim"))
        p = self.crafted(encode([("/a", 0xA1FF, (self.path("victim") + "\0").encode()),
                                 ("/a/x", 0o777, b"evil")]))
        r = tool("unpack", p, self.path("out"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("below a symbolic link", r.stderr)
        self.assertEqual(os.listdir(self.path("victim")), [])

    def test_lengths_past_the_data_area(self):
        img = bytearray(encode([("/x", 0o777, b"1234")]))
        img[28 + 4:28 + 8] = struct.pack("<I", 0xFFFFFFF0)
        img[8:12] = struct.pack("<I", zlib.crc32(bytes(img[28:])))
        img[24:28] = struct.pack("<I", zlib.crc32(bytes(img[:24])))
        p = self.crafted(bytes(img))
        r = tool("unpack", p, self.path("out"))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "envfs: entry reaches past the data area on {}\n".format(p))

    def test_mutated_images_stay_inside(self):
        # Random damage, resealed so that the walk is reached; the tool may
        # refuse but never crashes, and never writes beside its directory.
        rnd = random.Random(7)
        good = bytearray(encode([("/bin/init", 0o777, b"echo x\n"), ("/l", 0xA1FF, b"../..\0"),
                                 ("/a/b/c", 0o777, b"x" * 40)]))
        box = self.path("box")
        for round in range(150):
            img = bytearray(good)
            for _ in range(rnd.randint(1, 4)):
                at = rnd.randrange(28, len(img))
                img[at] = rnd.choice([rnd.randrange(256), ord("/"), ord("."), 0])
            img[8:12] = struct.pack("<I", zlib.crc32(bytes(img[28:])))
            img[24:28] = struct.pack("<I", zlib.crc32(bytes(img[:24])))
            os.makedirs(box)
            p = os.path.join(box, "img")
            with open(p, "wb") as f:
                f.write(img)
            r = tool("unpack", p, os.path.join(box, "out"))
            self.assertIn(r.returncode, (0, 1), r.stderr)
            self.assertNotRegex(r.stderr, "Sanitizer|runtime error")
            self.assertLessEqual(set(os.listdir(box)), {"img", "out"}, round)
            self.assertEqual(os.listdir(self.dir), ["box"], round)
            shutil.rmtree(box)

    def test_usage(self):
        for args in ([], ["pack"], ["frobnicate", "x"], ["list", "a", "b"]):
            r = tool(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("Usage:", r.stderr)

    def test_default_environment(self):
        img = self.pack(DEFAULTENV, self.path("default.img"))
        entries = decode(img)
        self.assertEqual(len(entries), 18)
        self.assertTrue(all(mode == 0o777 for _, mode, _ in entries), "no links")
        for name, _, body in entries:
            self.assertTrue(body.startswith(b"#!/bin/sh\n"), name + " is a script")
        self.assertIn("/bin/init", [e[0] for e in entries])
        r = tool("c-source", self.path("default.img"), self.path("env.cpp"))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("env.cpp")) as f:
            src = f.read()
        values = [int(v, 16) for v in src.split("= {", 1)[1].split("}", 1)[0].replace(",", " ").split()]
        self.assertEqual(bytes(values), img)
        self.assertIn("default_environment_size", src)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        ENVTOOL = sys.argv.pop(1)
    unittest.main()
